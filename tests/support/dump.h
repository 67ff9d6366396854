#ifndef OPTS_TESTS_SUPPORT_DUMP_H_
#define OPTS_TESTS_SUPPORT_DUMP_H_

#include <memory>
#include <string>

#include "inidoc/file.h"

namespace testsupport {

// The document as compact text, one line per section and per key, in the
// document's order, every text through base::quote:
//   ["DEFAULT"]
//   "a"="1"
//   "#1"="x" auto
//   ["s"] comment="; about s"
//   "b"="two\nlines" comment="# b" bool shadows=["v1" comment="; v1"]
// A section line is followed by its keys; a key's shadows are the values of
// its earlier lines. Empty comments, false flags and empty shadow lists are
// left out, so the text shows what a test sets.
std::string dump(inidoc::File& file);

// The default section alone, as "name=value" items joined by "|", a key
// with a comment as "name[comment]=value":
//   "a=1|b[; note]=2"
std::string dumpDefault(inidoc::File& file);

// The text the writer makes of file in the aligned or the compact layout,
// or "error: " and the message.
std::string written(const inidoc::File& file, bool aligned);

// The document that text loads as. A load error fails the test and gives an
// empty document, so that the test can go on.
std::unique_ptr<inidoc::File> loadText(std::string text);

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_DUMP_H_
