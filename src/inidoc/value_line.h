#ifndef OPTS_INIDOC_VALUE_LINE_H_
#define OPTS_INIDOC_VALUE_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inidoc/key.h"

namespace inidoc {

// How the reader reads the value text of a key line (what follows the
// delimiter, through the line ending), up to where the line ends it. The
// reader reads every value through this, and the quoting rules ask it
// whether a form they would write reads back as the value.
struct ValueLine {
  enum class Ends : std::uint8_t {
    Here,        // the value ends on this line
    Continues,   // a final backslash joins the next line
    OpensQuote,  // a ` or """ that this line does not close
  };
  // Here: the value. Continues: the value so far, without its backslash.
  // OpensQuote: the text from the opening quote through the line ending.
  std::string_view value;
  // Here: an inline comment, from its "#" or ";", else empty.
  std::string_view comment;
  // OpensQuote: the quote that opened, ` or """.
  std::string_view quote;
  ValueQuote form = ValueQuote::Bare;
  Ends ends = Ends::Here;
};

// For example (one line each, the line feed not shown):
//   ` a b ; c`     gives a b, comment "; c", Bare
//   `"x;\"y\"" #n` gives x;\"y\", comment "#n", Double: \" and \\ do not
//                  close double quotes, and the text is kept as written
//   `'a;b'`        gives a;b, Single
//   `"a;b" c`      gives "a, comment ";b" c", Bare: text after the closing
//                  quote leaves the quotes unprotected
//   `'x'`          (only surrounding quotes) gives x, Single
//   `` `a;b` z``   gives a;b, Backquoted: what follows the last ` is dropped
//   `a \`          continues with the value "a "
ValueLine readValueLine(std::string_view text);

// Where the first "#" or ";" of text is, or npos: the reader's comment
// characters.
std::size_t findComment(std::string_view text);

}  // namespace inidoc

#endif  // OPTS_INIDOC_VALUE_LINE_H_
