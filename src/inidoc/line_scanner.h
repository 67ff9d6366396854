#ifndef OPTS_INIDOC_LINE_SCANNER_H_
#define OPTS_INIDOC_LINE_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "inidoc/key.h"
#include "inidoc/key_name.h"

namespace inidoc {

// One thing the reader reads from a text: a blank line, a comment line, a
// section header, or a key line with every line its value spans. Offsets
// are into the scanned text.
struct ScannedLine {
  enum class Kind : std::uint8_t { Blank, Comment, Header, Key };
  Kind kind = Kind::Blank;
  // From the start of the first line (its indentation included) through the
  // line ending of the last.
  std::size_t begin = 0, end = 0;
  // Header: the section's name. Key: the name the reader files the key
  // under, "#N" for a "-" line. Valid until the next scan.
  std::string_view name;

  // Key lines only, once describe has filled them in. For
  // "  a = 'x' ; note\r\n":
  //   delimiter at the "=", value "'x'" from valueBegin to valueEnd (quotes
  //   included), then " ; note" up to contentEnd, then lineEnding "\r\n".
  // For a value that spans lines (quoted or continued), valueEnd,
  // contentEnd and lineEnding are those of its last line; an empty value
  // stands where it would begin, before the line ending.
  bool isDash = false;  // read from a "-" line
  // A continued value whose last line still ends in a backslash: a blank
  // line or the end of the text ended it, and a line written directly
  // after it would join it.
  bool isOpen = false;
  std::size_t delimiter = 0, delimiterLength = 0;
  std::size_t valueBegin = 0, valueEnd = 0, contentEnd = 0;
  std::string_view lineEnding;  // "\n", "\r\n", or "" for a last line
  // The inline comment the reader took from the key's last line, from its
  // "#" or ";"; empty when there is none.
  std::string_view comment;
  ValueQuote form = ValueQuote::Bare;
};

// Walks a text as the reader reads it (reader.h), one line or key at a time,
// telling where each piece of it stands, so that an editor can change some
// lines and copy the others as they are. The text must be one the reader
// read without error with the same delimiters; a line it would refuse ends
// the walk with the reader's error. A byte-order mark at the start is
// skipped, as the reader skips it: the first line begins after it.
class LineScanner {
 public:
  // text and keyValueDelimiters must outlive the scanner.
  LineScanner(std::string_view text, std::string_view keyValueDelimiters);

  // The length of the byte-order mark the walk skipped, 0 without one.
  std::size_t byteOrderMarkLength() const { return start; }

  // Reads the next line or key into line: its kind, where it stands and
  // its name, and for a key whether it is a "-" line and open; false at the
  // end of the text, or when a line fails (error() then says why).
  bool next(ScannedLine& line);
  // Fills in the pieces of the key line that next gave last. Reading the
  // value is most of the cost of a key line, so it waits for a caller who
  // needs it.
  void describe(ScannedLine& line) const;
  const base::Status& error() const { return failure; }

 private:
  // The next physical line from pos, through its line feed.
  std::string_view nextLine();
  bool scanKey(std::string_view line, ScannedLine& out);
  bool followQuote(std::string_view quote, ScannedLine& out);
  void followContinuation(ScannedLine& out);
  std::size_t offsetOf(std::string_view piece) const;
  void endLineAt(std::string_view line, ScannedLine& out) const;

  const std::string_view text;
  const KeyNameReader names;
  std::size_t start = 0;
  std::size_t pos = 0;
  unsigned autoIncrementCounter = 1;
  std::string numberedName;
  // The last key: its first line from the name on, its name, and the last
  // line its value reaches.
  std::string_view keyLine, lastLine;
  KeyName keyName{};
  base::Status failure;
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_LINE_SCANNER_H_
