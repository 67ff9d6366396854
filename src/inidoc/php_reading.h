#ifndef OPTS_INIDOC_PHP_READING_H_
#define OPTS_INIDOC_PHP_READING_H_

#include <string>
#include <string_view>

// A small model of how PHP's parse_ini_file reads a value in its
// INI_SCANNER_NORMAL mode, the reader the live file is written for. The
// quoting rules ask it whether PHP reads a written value as the tool does.
namespace inidoc {

// What PHP reads as the value of the key line "k = TEXT", with a line feed
// after TEXT and more lines after that.
struct PhpReading {
  // PHP refuses the line, reads on past its line feed into the lines after
  // it, or takes part of the line for a line of its own.
  bool isBroken = false;
  // The value below is PHP's whatever PHP's environment holds: no constant,
  // ${variable} or operator takes part.
  bool isExact = false;
  std::string value = "";  // when isExact
};

// The model, form by form:
//   'v'   raw up to the next ': 'a;b' gives a;b, 'C:\' gives C:\; without
//         a closing ' the string runs on, and '' ends the value, the rest of
//         the line being read as a line of its own.
//   "v"   up to the first " that no \ takes along: \" gives ", \\ gives \,
//         \$ gives $, any other \x stays; a \" right before the line feed
//         closes with the backslash kept ("C:\dir\" gives C:\dir\); ${X}
//         inserts the variable X. "a" "b" and "a"b join as ab.
//   bare  on, yes, true give 1 and off, no, none, false, null the empty
//         value, in any case, but only as the whole value ("on x" fails);
//         a word of letters, digits and _ may name a constant (E_ALL);
//         | & ^ ~ ! ( ) are operators; ; starts a comment, # is text; = is
//         an error; a " or ' opens a string; $ takes the next byte along,
//         so a$ at the end runs on into the next line while a$b and a$;b
//         are text; a trailing \ is text.
// Spaces and tabs at the end of the line are dropped; a carriage return
// outside quotes, or a NUL byte anywhere, breaks the line.
PhpReading phpReading(std::string_view text);

// Whether PHP passes over the comment line TEXT as the tool does: always
// for one that begins with ";"; for one that begins with "#", which PHP
// does not take for a comment, only while it holds none of = (PHP reads a
// key) and ! " $ & ( ) [ ^ { | } ~ (PHP refuses the whole file):
//   "; a = b" true;  "# plain words" true;  "# a = b" false;
//   "# say \"hi\"" false.
bool isIgnoredByPhp(std::string_view commentLine);

}  // namespace inidoc

#endif  // OPTS_INIDOC_PHP_READING_H_
