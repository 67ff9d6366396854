#include "base/text.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(TextTest, QuoteEscapesWhatIsNotPrintable) {
  struct Case {
    const char* name;
    std::string text, quoted;
  };
  const Case cases[] = {
      {"plain path", "/usr/share/x.ini", "\"/usr/share/x.ini\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named controls", "\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {"other controls", std::string("\x01\x7f", 2) + std::string(1, '\0'),
       "\"\\x01\\x7f\\x00\""},
      {"invalid UTF-8 byte", "caf\xe9", "\"caf\\xe9\""},
      {"surrogate encoded in UTF-8", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"printable non-ASCII kept", "h\xc3\xa9llo \xe2\x82\xac",
       "\"h\xc3\xa9llo \xe2\x82\xac\""},
      {"non-breaking space",
       "a\xc2\xa0"
       "b",
       "\"a\\u00a0b\""},
      {"format character", "\xef\xbb\xbf", "\"\\ufeff\""},
      {"beyond the BMP, unassigned", "\xf3\xb0\x80\x80", "\"\\U000f0000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

TEST(TextTest, TrimsUnicodeWhiteSpaceButNeverInvalidBytes) {
  struct Case {
    const char* name;
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"ASCII", " \t\r\n x y \v\f", "x y"},
      {"NEL, NBSP, ideographic space", "\xc2\x85\xc2\xa0x\xe3\x80\x80", "x"},
      {"U+2000 to U+200A, U+2028, U+202F, U+205F",
       "\xe2\x80\x80\xe2\x80\x8ax\xe2\x80\xa8\xe2\x80\xaf\xe2\x81\x9f", "x"},
      {"zero width space is not white space", "\xe2\x80\x8bx", "\xe2\x80\x8bx"},
      {"a lone continuation byte stays", "\xa0x\x85", "\xa0x\x85"},
      {"a truncated NBSP stays", "x\xc2", "x\xc2"},
      {"only white space", " \xc2\xa0 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(TextTest, CaseMappingIsUnicodeAndKeepsInvalidBytes) {
  EXPECT_EQ(toLower("CentOS \xc3\x89T\xc3\x89"), "centos \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(toUpper("default"), "DEFAULT");
  EXPECT_EQ(toUpper("caf\xc3\xa9\xff"), "CAF\xc3\x89\xff");
}

TEST(TextTest, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(toValidUtf8("caf\xe9!"), "caf\xef\xbf\xbd!");
  EXPECT_EQ(toValidUtf8("\xe2\x82"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(toValidUtf8("ok \xe2\x82\xac"), "ok \xe2\x82\xac");
}

// Each character is counted as the repaired text has it, so a cut never
// lands inside a sequence and an invalid byte is one character.
TEST(TextTest, CountsAndCutsCharactersAfterRepair) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
    std::size_t maxRunes;
    std::string prefix;
  };
  const Case cases[] = {
      {"ASCII", "abcdef", 6, 4, "abcd"},
      {"two-byte characters", "\xc3\xa9t\xc3\xa9", 3, 2, "\xc3\xa9t"},
      {"never inside a sequence", "a\xe2\x82\xac", 2, 1, "a"},
      {"four-byte character is one", "\xf0\x9f\x98\x80x", 2, 1,
       "\xf0\x9f\x98\x80"},
      {"invalid byte is one", "caf\xe9!", 5, 4, "caf\xe9"},
      {"truncated sequence is one per byte", "\xe2\x82", 2, 1, "\xe2"},
      {"shorter than the cut", "ab", 2, 200, "ab"},
      {"cut to nothing", "ab", 2, 0, ""},
      {"empty", "", 0, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runeCount(c.text), c.count);
    EXPECT_EQ(runeCount(c.text), runeCount(toValidUtf8(c.text)));
    EXPECT_EQ(runePrefix(c.text, c.maxRunes), c.prefix);
  }
}

TEST(TextTest, EscapesControlsAndInvalidUtf8) {
  struct Case {
    const char* name;
    std::string text, escaped;
  };
  const Case cases[] = {
      {"printable ASCII and tab", "GET /a?b=c \"d\"\t~", "GET /a?b=c \"d\"\t~"},
      {"line ends", "a\r\nb\n", R"(a\x0d\x0ab\x0a)"},
      {"terminal controls", "\x1b]0;t\x07\x1b[2J\x7f",
       R"(\x1b]0;t\x07\x1b[2J\x7f)"},
      {"NUL", std::string("a\0b", 3), R"(a\x00b)"},
      {"UTF-8 stays, C1 controls do not", "\xc3\xa9\xe2\x80\xa6\xc2\x9b",
       "\xc3\xa9\xe2\x80\xa6\\xc2\\x9b"},
      {"invalid UTF-8", "\xff\xc3(\xe2\x80", R"(\xff\xc3(\xe2\x80)"},
      {"backslash stays", R"(a\b)", R"(a\b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escapeUnprintable(c.text), c.escaped);
  }
}

TEST(TextTest, ParsesDecimalIntegersAndNothingElse) {
  struct Case {
    const char* text;
    bool isSigned;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"42", false, 42},
      {"007", false, 7},
      {"+7", true, 7},
      {"-7", true, -7},
      {"-7", false, std::nullopt},
      {"+", true, std::nullopt},
      {"", false, std::nullopt},
      {"4 2", false, std::nullopt},
      {"0x1", false, std::nullopt},
      {"2147483648", false, std::nullopt},
      {"-2147483648", true, std::numeric_limits<int>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInteger<int>(c.text, c.isSigned), c.value);
  }
}

}  // namespace
}  // namespace base
