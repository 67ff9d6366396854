#ifndef OPTS_INIDOC_KEY_NAME_H_
#define OPTS_INIDOC_KEY_NAME_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/text.h"

namespace inidoc {

// The name of a key line as the reader reads it, and where its value text
// begins. The parser and the line scanner (line_scanner.h) both read names
// through this, so that they agree on every line.
struct KeyName {
  std::string_view name;  // "-" for a key the reader numbers
  std::size_t delimiter;  // where the delimiter stands in the line
  std::size_t valueOffset;
};

class KeyNameReader {
 public:
  // Any one character of keyValueDelimiters ends a name; the text must
  // outlive the reader.
  explicit KeyNameReader(std::string_view keyValueDelimiters)
      : delimiters(keyValueDelimiters) {
    for (const char c : delimiters) {
      if (static_cast<unsigned char>(c) >= 0x80) isAsciiDelimiters = false;
    }
  }

  // line begins with its first byte that is not white space and runs through
  // its line ending:
  //   "a.b = 1\n" gives a.b, the value text " 1\n"
  //   "`x=y` = 1\n" gives x=y;  "\"\"\" n \"\"\": 1\n" gives n
  //   "justaword\n" fails with "key-value delimiter not found: justaword\n"
  //   "= 1\n" fails with "empty key name: = 1\n"
  //   "`x = 1\n" fails with "missing closing key quote: `x = 1\n"
  base::Result<KeyName> read(std::string_view line) const;

 private:
  std::size_t findDelimiter(std::string_view line, std::size_t from,
                            std::size_t& length) const;

  std::string_view delimiters;
  bool isAsciiDelimiters = true;
};

// ---- Implementation ---------------------------------------------------------
// Inline: the parser reads every key line through it.

namespace keyname {

inline base::Error lineError(base::ErrorKind kind, const char* prefix,
                             std::string_view line) {
  base::Error error = base::plainError(prefix + std::string(line));
  error.kind = kind;
  return error;
}

// The first byte of text at or after from that is one of chars, or npos.
// One memchr per character, each over what is left before the best hit, is
// much faster than string_view::find_first_of, which calls memchr per byte.
inline std::size_t findFirstOf(std::string_view text, std::string_view chars,
                               std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const char* begin = text.data() + from;
  std::size_t length = text.size() - from;
  std::size_t found = std::string_view::npos;
  for (const char c : chars) {
    if (const void* hit = std::memchr(begin, c, length)) {
      length = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
      found = from + length;
    }
  }
  return found;
}

}  // namespace keyname

// Gives npos when no delimiter is at or after from; length is the
// delimiter's length in bytes.
inline std::size_t KeyNameReader::findDelimiter(std::string_view line,
                                                std::size_t from,
                                                std::size_t& length) const {
  if (isAsciiDelimiters) {
    length = 1;
    return keyname::findFirstOf(line, delimiters, from);
  }
  // A delimiter beyond ASCII matches a whole character, never a piece of
  // another one.
  for (std::size_t i = from; i < line.size();) {
    const base::Rune rune = base::decodeRune(line, i);
    if (rune.value >= 0) {
      const std::string_view character = line.substr(i, rune.length);
      for (std::size_t d = 0; d < delimiters.size();) {
        const base::Rune candidate = base::decodeRune(delimiters, d);
        if (delimiters.substr(d, candidate.length) == character) {
          length = rune.length;
          return i;
        }
        d += candidate.length;
      }
    }
    i += rune.length;
  }
  return std::string_view::npos;
}

inline base::Result<KeyName> KeyNameReader::read(std::string_view line) const {
  constexpr std::string_view tripleQuote = R"(""")";
  std::string_view quote;
  if (line.front() == '"') {
    quote = line.size() > 6 && line.substr(0, 3) == tripleQuote ? tripleQuote
                                                                : "\"";
  } else if (line.front() == '`') {
    quote = "`";
  }
  std::size_t length = 0;
  if (!quote.empty()) {
    // The first closing quote ends the name, so a name cannot hold its quote.
    const std::size_t close = line.find(quote, quote.size());
    if (close == std::string_view::npos) {
      return base::plainError("missing closing key quote: " +
                              std::string(line));
    }
    const std::size_t delimiter =
        findDelimiter(line, close + quote.size(), length);
    if (delimiter == std::string_view::npos) {
      return keyname::lineError(base::ErrorKind::ErrDelimiterNotFound,
                                "key-value delimiter not found: ", line);
    }
    return KeyName{base::trim(line.substr(quote.size(), close - quote.size())),
                   delimiter, delimiter + length};
  }
  const std::size_t delimiter = findDelimiter(line, 0, length);
  if (delimiter == std::string_view::npos) {
    return keyname::lineError(base::ErrorKind::ErrDelimiterNotFound,
                              "key-value delimiter not found: ", line);
  }
  if (delimiter == 0) {
    return keyname::lineError(base::ErrorKind::ErrEmptyKeyName,
                              "empty key name: ", line);
  }
  // Spaces and tabs first: trimming beyond them decodes UTF-8 backwards.
  std::string_view name = line.substr(0, delimiter);
  while (name.back() == ' ' || name.back() == '\t') {
    name.remove_suffix(1);
    if (name.empty()) break;
  }
  return KeyName{base::trimRight(name), delimiter, delimiter + length};
}

}  // namespace inidoc

#endif  // OPTS_INIDOC_KEY_NAME_H_
