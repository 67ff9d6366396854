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

// How a value is written: forms that PHP reads as this tool does, given
// the right value (php_reading.h).
enum class ValueForm : std::uint8_t {
  Plain,         // the value unchanged
  DoubleQuoted,  // "value"
  SingleQuoted,  // 'value'
  Tripled,       // """value""", for a value on several lines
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

// The form of a value read in the form quote, so that this tool's reader
// and PHP's read the written line alike, wherever it stands (a line always
// follows it):
// - The form it was read in (bare, "v" or 'v'), when this reader reads that
//   back as the value with the same form and PHP reads the line without
//   running on or failing: PHP then reads what it read from the line the
//   value came from. A bare Off stays bare (PHP's false), "Off" and 'Off'
//   stay quoted (the text Off), "x;\"y\"" stays as it is (PHP: x;"y").
// - Otherwise (a value read from `v`, """v""" or continued lines, set through
//   the API, or a form that is not safe here, such as a bare a$ before
//   another line) the first of bare, 'v', "v" and, for a value with a line
//   feed, """v""", that both readers read as exactly the value: `Off` gives
//   'Off', `${HOME}/x` gives '${HOME}/x', `Don't panic` gives "Don't panic".
// - When none does (" and ' together with ";", a line feed with a "), it
//   fails with "no quoting gives PHP this value".
// Never a lone quote, an open string, or a bare value ending in $ or \.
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
