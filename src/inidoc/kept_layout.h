#ifndef OPTS_INIDOC_KEPT_LAYOUT_H_
#define OPTS_INIDOC_KEPT_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inidoc/file.h"

// An editor that changes the lines of some keys of a text's default section
// and copies every other byte of the text as it is: the writer for an
// update that keeps the administrator's layout.
namespace inidoc {

// What happens to one key of the default section.
struct KeyEdit {
  enum class Kind : std::uint8_t {
    Set,      // its values change
    Added,    // it is new
    Removed,  // it goes
  };
  Kind kind = Kind::Set;
  std::string_view name;
  // Set, Removed: how many values (lines) the key has in the text, as its
  // document was read from it.
  std::size_t lineCount = 0;
  // Set, Removed: the key of the document read from the text (for Set,
  // with the values the text takes now), whose name is a view of the text
  // where the key's first line holds it (reader.h) unless it was read from
  // a "-" line. Added: the key whose values the text takes. Values are
  // written in the forms the writer chooses (writer.h).
  const Key* key = nullptr;
  // Added: the comment above each value's line, in order, as the reader
  // composed it (Key::Comment()); a value past the end has none.
  std::vector<std::string> comments;
};

struct KeptLayout {
  std::string text;
  // Why the layout cannot be kept, with text empty; empty when it is kept.
  std::string whyNot;
};

// The text, read with options, with edits made in place:
// - A Set key keeps its lines: the name as written, the spacing around the
//   delimiter and the inline comment stay, only the value (all the lines a
//   quoted or continued value spans) is written anew, and a ":" delimiter
//   becomes "=", which PHP reads. A list of values is replaced one line for
//   one; extra lines go, further values follow the last line as copies of
//   it. An inline comment that begins with "#", which PHP reads as part of
//   the value, gets a ";" in front; one that would change how either reader
//   reads the new value moves to a line of its own above the key. White
//   space other than spaces and tabs before the value goes with it, since
//   PHP would read that as value too.
//     "a : old ; why\r\n"  with a=new  gives "a = new ; why\r\n"
//     "a = old # why\n"    with a=new  gives "a = new ; # why\n"
// - A Removed key loses its lines, and the comment lines directly above each
//   of them (not those a blank line keeps apart).
// - Added keys follow the last key line of the default section, wherever
//   that is (possibly under a later [DEFAULT] header), before the blank and
//   comment lines that lead to the next header; without such a line, they
//   come before the first header and the comment lines directly above it,
//   or at the end of a text without one. They are written in the compact
//   layout, or aligned with each other with isAligned, each value after its
//   comment lines, "-" keys numbered on from those before them. After a
//   value continued up to a blank line they follow that blank line, and
//   after one continued up to the end of the text a blank line of their own.
// New lines end as the text's first line does ("\r\n" or "\n"); when they
// follow a last line without a line feed, one is added first. Without edits
// the text comes back as it is. The cost is one walk over the text, which
// reads the values of the edited keys' lines only, and one copy of it.
// Fails with the writer's errors for a name or value it cannot write.
// Gives whyNot when no line of the text can take an edit as the reader
// would read it back: a removed "-" key that later "-" keys of its section
// follow, which the reader would number anew; lines added after a last line
// of three double quotes without a line feed, which one would turn into the
// opening of a value over several lines; or a key that the text does not
// hold as edits say (a text other than the one its document was read from).
// Reads the keys of edits without the document's lock, so no thread may
// change them meanwhile.
Result<KeptLayout> editKeepingLayout(std::string_view text,
                                     const LoadOptions& options,
                                     const std::vector<KeyEdit>& edits,
                                     bool isAligned);

}  // namespace inidoc

#endif  // OPTS_INIDOC_KEPT_LAYOUT_H_
