#ifndef OPTS_BASE_TEXT_H_
#define OPTS_BASE_TEXT_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Text helpers shared by every module. Texts are byte strings; where a rule
// decodes UTF-8, bytes that are not valid UTF-8 stand for themselves.
namespace base {

// Decodes one code point at text[pos]. Gives the code point and its length in
// bytes; an invalid or truncated sequence (overlong forms and surrogates
// included) gives -1 and length 1, so the caller skips one byte.
struct Rune {
  std::int32_t value;
  std::size_t length;
};
Rune decodeRune(std::string_view text, std::size_t pos);

// True for the code points with the Unicode White_Space property.
bool isWhiteSpaceRune(std::int32_t cp);

// Lengths in bytes of the white space at the start or the end of text.
// Bytes that are not valid UTF-8 are never white space.
std::size_t leadingSpace(std::string_view text);
std::size_t trailingSpace(std::string_view text);

// Printable ASCII is never white space, and nearly every name and value
// begins and ends with it, so the helpers below look at one byte first.
inline bool isPrintableAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x80;
}

inline std::string_view trimLeft(std::string_view text) {
  if (!text.empty() && isPrintableAscii(text.front())) return text;
  return text.substr(leadingSpace(text));
}
inline std::string_view trimRight(std::string_view text) {
  if (!text.empty() && isPrintableAscii(text.back())) return text;
  return text.substr(0, text.size() - trailingSpace(text));
}
inline std::string_view trim(std::string_view text) {
  return trimRight(trimLeft(text));
}
inline bool beginsWithSpace(std::string_view text) {
  return !text.empty() && !isPrintableAscii(text.front()) &&
         leadingSpace(text) != 0;
}
inline bool endsWithSpace(std::string_view text) {
  return !text.empty() && !isPrintableAscii(text.back()) &&
         trailingSpace(text) != 0;
}

// The text between double quotes, escaped so that it is printable ASCII or
// printable UTF-8: \" and \\, \a \b \f \n \r \t \v, other control bytes and
// bytes that are not valid UTF-8 as \xHH, other non-printable characters as
// \uHHHH (\UHHHHHHHH above U+FFFF).
//   quote("a\"b") gives "\"a\\\"b\"";  quote("\xff") gives "\"\\xff\"".
std::string quote(std::string_view text);

// Unicode simple case mapping of every character; invalid bytes are kept.
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);

// The text with every byte that is not part of valid UTF-8 replaced by
// U+FFFD, so it can go into JSON.
std::string toValidUtf8(std::string_view text);

// Characters as toValidUtf8(text) has them: one per code point of valid
// UTF-8 and one per byte that is not part of it.
//   runeCount("caf\xc3\xa9") gives 4;  runeCount("caf\xe9") gives 4.
std::size_t runeCount(std::string_view text);

// The longest start of text that holds at most maxRunes characters (counted
// as runeCount does); never ends inside a valid UTF-8 sequence.
//   runePrefix("\xc3\xa9t\xc3\xa9", 2) gives "\xc3\xa9t".
std::string_view runePrefix(std::string_view text, std::size_t maxRunes);

// The text safe for one line of a terminal: every byte below 0x20 but tab,
// 0x7F, the C1 controls (U+0080 to U+009F) and every byte that is not valid
// UTF-8 written as \xHH, so that it can neither split a line nor carry a
// terminal control sequence; other UTF-8 stays as it is.
//   "\x1b[2Jcaf\xc3\xa9\t!\r\n\xff" gives
//   "\\x1b[2Jcaf\xc3\xa9\t!\\x0d\\x0a\\xff" (the tab and the UTF-8 of the e
//   with an acute accent kept as they are).
std::string escapeUnprintable(std::string_view text);

// A key's value in the lines -check and -verbose print: "(absent)" for a
// key that a file lacks, else escapeUnprintable(value).
//   shownValue(std::nullopt) gives "(absent)";  shownValue("") gives "";
//   shownValue("a\nb") gives "a\\x0ab".
std::string shownValue(std::optional<std::string_view> value);

// The text with every byte other than an ASCII letter or digit, "-", ".",
// "_", "~" or one of kept written as "%" and two upper-case hex digits, as
// in a URL.
//   percentEscaped("a b/c?", "/") gives "a%20b/c%3F".
std::string percentEscaped(std::string_view text, std::string_view kept = "");

// The decimal integer that text spells, with nothing around it: digits
// only, after one "+" or "-" when isSigned; nothing on overflow of Int.
//   parseInteger<int>("42") gives 42;  parseInteger<int>("-7", true) -7;
//   "", "4 2", "0x1", "-7" (unsigned) and "99999999999" give nothing.
template <class Int>
std::optional<Int> parseInteger(std::string_view text, bool isSigned = false) {
  std::string_view digits = text;
  if (isSigned && !digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    digits.remove_prefix(1);
    // from_chars takes "-" but not "+".
    if (text[0] == '+') text.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Int value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace base

#endif  // OPTS_BASE_TEXT_H_
