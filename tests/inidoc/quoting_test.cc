#include "inidoc/quoting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/reader.h"
#include "inidoc/writer.h"
#include "support/dump.h"

// The quoting rules as the written text shows them: each case is a key line
// of the compact layout, read back by the reader.
namespace inidoc {
namespace {

using testsupport::loadText;
using testsupport::written;

// A value set through the API is written in the form shown, and reading the
// line back gives the value again.
TEST(QuotingTest, ValueForms) {
  struct Case {
    const char* name;
    std::string value;
    std::string line;  // compact layout
  };
  const std::vector<Case> cases = {
      {"plain", "on", "k=on\n"},
      {"empty", "", "k=\n"},
      {"one space", " ", "k=\" \"\n"},
      {"white space at the ends", "\xC2\xA0x\t", "k=\"\xC2\xA0x\t\"\n"},
      {"comment characters", "a;b#c", "k=\"\"\"a;b#c\"\"\"\n"},
      {"comment character and white space", " #x ", "k=\"\"\" #x \"\"\"\n"},
      {"comment character and a double quote", "a;\"", "k=`a;\"`\n"},
      {"comment character and a dollar", "a;$b", "k=`a;$b`\n"},
      {"comment character and backquote", "a#`b", "k=\"\"\"a#`b\"\"\"\n"},
      {"backquote alone", "`", "k=\"\"\"`\"\"\"\n"},
      {"line feed", "a\nb", "k=\"\"\"a\nb\"\"\"\n"},
      {"trailing line feed", "a\n", "k=\"\"\"a\n\"\"\"\n"},
      {"triple quotes at the ends of one line", "\"\"\"a\"\"",
       "k=`\"\"\"a\"\"`\n"},
      {"single-line value with quotes at its ends in triple quotes", "\"a`\"",
       "k=\"\"\"\"a`\"\"\"\"\n"},
      {"ends with a backslash", "C:\\", "k=`C:\\`\n"},
      {"begins with triple quotes", "\"\"\"x", "k=`\"\"\"x`\n"},
      {"surrounded by single quotes", "'x'", "k=`'x'`\n"},
      {"surrounded by double quotes", "\"x\"", "k=`\"x\"`\n"},
      {"two double quotes", "\"\"", "k=`\"\"`\n"},
      {"quotes found inside too stay plain", "'a'b'", "k='a'b'\n"},
      {"white space at the ends and a double quote", " a\"b ", "k=` a\"b `\n"},
      {"triple quotes on an earlier line", "a\"\"\"\nb", "k=`a\"\"\"\nb`\n"},
      {"backquote and triple quotes on the last line only", "a\nb`\"\"\"",
       "k=\"\"\"a\nb`\"\"\"\"\"\"\n"},
      {"lone carriage return", "a\rb", "k=a\rb\n"},
      {"NUL and invalid UTF-8", std::string("a\0\xff", 3),
       std::string("k=a\0\xff\n", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText("");
    ASSERT_TRUE(file->Section("").NewKey("k", c.value));
    const std::string text = written(*file, false);
    EXPECT_EQ(text, c.line);
    auto again = LoadSources({}, SourceData{text});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ((*again)->Section("").Key("k")->value(), c.value);
  }
}

// A value read from quotes is written in quotes again, in a form that reads
// back as the same value and that PHP reads as it read the input.
TEST(QuotingTest, QuotedValuesStayQuoted) {
  struct Case {
    const char* name;
    std::string input;
    std::string line;  // compact layout
  };
  const Case cases[] = {
      {"keyword in double quotes", "k = \"Off\"\n", "k=\"Off\"\n"},
      {"keyword in single quotes", "k = 'Off'\n", "k=\"Off\"\n"},
      {"keyword in three double quotes", "k = \"\"\"Off\"\"\"\n",
       "k=\"Off\"\n"},
      {"bare keyword", "k = Off\n", "k=Off\n"},
      {"empty double quotes", "k = \"\"\n", "k=\"\"\n"},
      {"equals signs", "k = \"a=href,form=\"\n", "k=\"a=href,form=\"\n"},
      {"semicolon", "k = \"exec;passthru\" ; note\n",
       "; note\nk=\"\"\"exec;passthru\"\"\"\n"},
      {"backslash from single quotes", "k = 'a\\b'\n", "k='a\\b'\n"},
      {"variable from single quotes", "k = '${HOME}'\n", "k='${HOME}'\n"},
      {"variable from double quotes", "k = \"${HOME}\"\n", "k=\"${HOME}\"\n"},
      {"semicolon and dollar from double quotes", "k = \"a;$b\"\n",
       "k=\"a;$b\"\n"},
      {"semicolon and dollar from single quotes", "k = 'a;$b'\n", "k='a;$b'\n"},
      {"double quote from single quotes", "k = 'x\"y'\n", "k='x\"y'\n"},
      {"trailing backslash from single quotes", "k = 'a\\'\n", "k='a\\'\n"},
      {"trailing backslashes from double quotes", "k = \"a\\\\\"\n",
       "k=\"a\\\\\"\n"},
      {"backquote", "k = \"a`b\"\n", "k=\"\"\"a`b\"\"\"\n"},
      {"white space at the ends", "k = ' a '\n", "k=\" a \"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText(c.input);
    const std::string text = written(*file, false);
    EXPECT_EQ(text, c.line);
    auto again = loadText(text);
    EXPECT_EQ(again->Section("").Key("k")->value(),
              file->Section("").Key("k")->value());
    EXPECT_EQ(written(*again, false), text);
  }
}

TEST(QuotingTest, NameForms) {
  struct Case {
    const char* name;
    std::string key;
    std::string line;  // compact layout
  };
  const std::vector<Case> cases = {
      {"plain", "a.b", "a.b=1\n"},
      {"delimiter", "a=b", "`a=b`=1\n"},
      {"colon", "a:b", "`a:b`=1\n"},
      {"double quote", "a\"b", "`a\"b`=1\n"},
      {"begins with a double quote", "\"a", "`\"a`=1\n"},
      {"backquote", "x`y", "\"\"\"x`y\"\"\"=1\n"},
      {"double quote and backquote", "a\"`b", "\"\"\"a\"`b\"\"\"=1\n"},
      {"delimiter and backquote", "a=`b", "\"a=`b\"=1\n"},
      {"backquote and a double quote at the end", "a=`\"",
       "\"\"\"a=`\" \"\"\"=1\n"},
      {"begins with a backquote", "`a", "\"\"\"`a\"\"\"=1\n"},
      {"comment character first", "#x", "`#x`=1\n"},
      {"semicolon first", ";x", "`;x`=1\n"},
      {"bracket first", "[x]", "`[x]`=1\n"},
      {"comment character inside stays plain", "a#b", "a#b=1\n"},
      {"stored auto-increment name of a plain key", "#1", "`#1`=1\n"},
      {"dash inside", "-x", "-x=1\n"},
      {"byte-order mark first", "\xEF\xBB\xBFx", "`\xEF\xBB\xBFx`=1\n"},
      {"UTF-16 mark first", "\xFF\xFEx", "`\xFF\xFEx`=1\n"},
      {"triple quotes and backquote, no delimiter", "a\"\"\"`", "a\"\"\"`=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText("");
    ASSERT_TRUE(file->Section("").NewKey(c.key, "1"));
    const std::string text = written(*file, false);
    EXPECT_EQ(text, c.line);
    auto again = LoadSources({}, SourceData{text});
    ASSERT_TRUE(again) << again.error().message;
    ASSERT_EQ((*again)->Section("").keyCount(), 1u);
    EXPECT_TRUE((*again)->Section("").GetKey(c.key));
  }
}

// The reader skips a byte-order mark at the start of the input only. A name
// beginning with one is quoted; when no quoting fits and the key opens the
// text, a space shields the mark.
TEST(QuotingTest, NameWithByteOrderMarkOpeningTheText) {
  const std::string name = "\xEF\xBB\xBFx\"\"\"`";
  auto file = loadText("\n" + name + "=1\n");
  ASSERT_TRUE(file->Section("").GetKey(name));
  EXPECT_EQ(written(*file, false), " " + name + "=1\n");
  auto again = loadText(written(*file, false));
  EXPECT_TRUE(again->Section("").GetKey(name));

  file = loadText("\n[s]\n" + name + "=1\n");
  EXPECT_EQ(written(*file, false), "[s]\n" + name + "=1\n");
}

}  // namespace
}  // namespace inidoc
