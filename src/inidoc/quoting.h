#ifndef OPTS_INIDOC_QUOTING_H_
#define OPTS_INIDOC_QUOTING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "inidoc/key.h"

// The forms names and values are written in: pure rules over texts, which
// the writer applies to each key line.
namespace inidoc {

// How a key name is written. Every form is one the reader takes back as the
// same name.
enum class NameForm : std::uint8_t {
  Dash,             // "-": an auto-increment key the reader numbers the same
  Plain,            // the name unchanged
  PlainAfterSpace,  // unchanged, with a space first when it opens the text
  Backquoted,       // `name`
  DoubleQuoted,     // "name"
  Tripled,          // """name"""
  TripledPadded,    // """name """: its last quote would join the closing ones
};

// How a value is written.
enum class ValueForm : std::uint8_t {
  Plain,         // the value unchanged
  Backquoted,    // `value`
  DoubleQuoted,  // "value"
  SingleQuoted,  // 'value'
  Tripled,       // """value"""
};


// Which bytes of a text decide its quoting, for one set of key-value
// delimiters; made once per composition and passed to the rules below.
using ByteClasses = std::array<std::uint8_t, 256>;
ByteClasses classesFor(std::string_view keyValueDelimiters);

// The form of a key name that is not written as "-". The preferred form is
// backquotes for a name holding a double quote or a delimiter, three double
// quotes for one holding a backquote, else the name unchanged; when that form
// would read back as something else, the first of backquotes, double quotes,
// three double quotes and unchanged that reads back:
//   a.b gives a.b, a=b gives `a=b`, x`y gives """x`y""", #x gives `#x`
// A name no form gives back fails with the reason as the message ("its name
// holds a line feed", "its name is empty", ...).
Result<NameForm> chooseNameForm(std::string_view name,
                                const ByteClasses& classes);

// The form of a value read with the quote mark quote. Every form reads back
// as the same bytes; a value read from quotes is quoted again, so that PHP,
// which takes a quoted Off for the text Off and a bare one for the empty
// value, reads what it read before:
//   "v" for a value read from quotes that holds no ", "#", ";", line feed or
//       backquote and does not end with a backslash; from ' quotes, also no
//       "\\" or "$", which PHP interprets between double quotes;
//   """v""" for a value holding "#" or ";" but no ", "\\", "$", line feed or
//       backquote, however it was read (PHP joins "" "v" "" into v);
//   'v' for a value read from ' quotes that holds no ' or line feed;
//   "v" for a value read from " quotes that holds no ", line feed or
//       backquote (PHP reads it as it read it before);
// otherwise the dialect's own choice: three double quotes for a value
// holding a line feed or a backquote, backquotes for one holding "#" or ";",
// double quotes for one with white space at its ends, else the value
// unchanged; when that form would read back as something else, backquotes,
// else three double quotes. A value no form gives back fails with the reason.
Result<ValueForm> chooseValueForm(std::string_view value, ValueQuote quote,
                                  const ByteClasses& classes);

// True when name is "#" and counter in decimal: the name the reader gives
// the counter-th "-" key of a section.
bool isNumberedName(std::string_view name, unsigned counter);

// The bytes name takes in form.
std::size_t writtenLength(std::string_view name, NameForm form);

// Append name or value to out, written in form.
void appendName(std::string& out, std::string_view name, NameForm form);
void appendValue(std::string& out, std::string_view value, ValueForm form);

}  // namespace inidoc

#endif  // OPTS_INIDOC_QUOTING_H_
