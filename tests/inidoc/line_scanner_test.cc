/*
 * Turns the scanner's findings into a readable transcript and compares it with the expected one.
 * scanned() calls next() until it gives false and cuts each piece from the original text. For a
 * key, the four pieces between bars adjoin, so together they show the whole line with no byte
 * lost.
 */
#include "inidoc/line_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"

namespace inidoc {
namespace {

// The things the scanner finds in text, one per line of the result:
//   blank, comment, [NAME], or for a key
//   NAME PREFIX|VALUE|TAIL|ENDING and what it notes
// with the pieces cut from the text at the offsets the scanner gives.
std::string scanned(const std::string& text) {
  LineScanner scanner(text, "=:");
  std::string out = scanner.byteOrderMarkLength() != 0 ? "mark\n" : "";
  ScannedLine line;
  while (scanner.next(line)) {
    // The offsets are half-open, so the length is to - from. In "  a = 1 ; c\n" the key's bounds
    // are 0, 6, 7, 11 and 12, with the delimiter at 4. Quoting makes line feeds and outer white
    // space visible.
    const auto piece = [&](std::size_t from, std::size_t to) {
      return base::quote(std::string_view(text).substr(from, to - from));
    };
    switch (line.kind) {
      case ScannedLine::Kind::Blank:
        out += "blank " + piece(line.begin, line.end);
        break;
      case ScannedLine::Kind::Comment:
        out += "comment " + piece(line.begin, line.end);
        break;
      case ScannedLine::Kind::Header:
        out += "[" + std::string(line.name) + "]";
        break;
      case ScannedLine::Kind::Key:
        scanner.describe(line);
        out += std::string(line.name) + " " +
               piece(line.begin, line.valueBegin) + "|" +
               piece(line.valueBegin, line.valueEnd) + "|" +
               piece(line.valueEnd, line.contentEnd) + "|" +
               piece(line.contentEnd, line.end) + " delimiter " +
               piece(line.delimiter, line.delimiter + line.delimiterLength);
        // Comments and marks are printed only when present, so a row without them also checks that
        // none was noted.
        if (!line.comment.empty()) {
          out += " comment " + base::quote(line.comment);
        }
        if (line.isDash) out += " dash";
        if (line.isOpen) out += " open";
        break;
    }
    out += "\n";
  }
  // next() gives false both at the end of the text and at a refused line; only error() tells them
  // apart. Lines scanned before the failure stay in the transcript.
  if (scanner.error()) out += "error: " + scanner.error()->message + "\n";
  return out;
}

TEST(LineScannerTest, TellsWhereEachPieceOfALineStands) {
  struct Case {
    const char* name;
    std::string text, want;
  };
  const Case cases[] = {
      {"a bare value with an inline comment", "  a = 1 ; c\n",
       "a \"  a = \"|\"1\"|\" ; c\"|\"\\n\" delimiter \"=\" comment \"; c\"\n"},
      {"a quoted value, a colon, CRLF", "`x=y`:'v' # n\r\n",
       "x=y \"`x=y`:\"|\"'v'\"|\" # n\"|\"\\r\\n\" delimiter \":\" comment "
       "\"# n\"\n"},
      {"what follows a backquote is not a comment", "b = `q;r` ; junk\n",
       "b \"b = \"|\"`q;r`\"|\" ; junk\"|\"\\n\" delimiter \"=\"\n"},
      {"an empty value, a last line without a line feed", "e =\nf = ",
       "e \"e =\"|\"\"|\"\"|\"\\n\" delimiter \"=\"\n"
       "f \"f = \"|\"\"|\"\"|\"\" delimiter \"=\"\n"},
      {"a value over lines, and its comment",
       "m = \"\"\"one\ntwo\"\"\" x ; t\n",
       "m \"m = \"|\"\\\"\\\"\\\"one\\ntwo\\\"\\\"\\\"\"|\" x ; t\"|\"\\n\" "
       "delimiter \"=\" comment \"; t\"\n"},
      {"a continued value, and the blank line that ends it",
       "c = x \\\n  y\\\n \nz=1",
       "c \"c = \"|\"x \\\\\\n  y\\\\\"|\"\"|\"\\n\" delimiter \"=\" open\n"
       "blank \" \\n\"\n"
       "z \"z=\"|\"1\"|\"\"|\"\" delimiter \"=\"\n"},
      {"a continued value that ends", "c = x\\\ny\n",
       "c \"c = \"|\"x\\\\\\ny\"|\"\"|\"\\n\" delimiter \"=\"\n"},
      {"\"-\" keys are numbered after each header",
       "- = a\n`-` = b\n[s] ; c\n- = c\n",
       "#1 \"- = \"|\"a\"|\"\"|\"\\n\" delimiter \"=\" dash\n"
       "#2 \"`-` = \"|\"b\"|\"\"|\"\\n\" delimiter \"=\" dash\n"
       "[s]\n"
       "#1 \"- = \"|\"c\"|\"\"|\"\\n\" delimiter \"=\" dash\n"},
      {"a byte-order mark, comments and blanks", "\xEF\xBB\xBF; c\n\t\n# d",
       "mark\ncomment \"; c\\n\"\nblank \"\\t\\n\"\ncomment \"# d\"\n"},
      {"a line the reader refuses", "a = 1\n`x = 1\n",
       "a \"a = \"|\"1\"|\"\"|\"\\n\" delimiter \"=\"\n"
       "error: missing closing key quote: `x = 1\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanned(c.text), c.want);
  }
}

}  // namespace
}  // namespace inidoc
