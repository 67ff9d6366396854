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

// A value set through the API has no form of its own: it is written in the
// first of bare, '...', "..." and, with a line feed, """...""" that PHP and
// this reader both read as exactly the value, and reading the line back
// gives the value again.
TEST(QuotingTest, ValueForms) {
  struct Case {
    const char* name;
    std::string value;
    std::string line;  // compact layout
  };
  const std::vector<Case> cases = {
      {"empty", "", "k=\n"},
      {"number", "1.5", "k=1.5\n"},
      {"path", "/var/log/x.log", "k=/var/log/x.log\n"},
      {"invalid UTF-8", "a\xff", "k=a\xff\n"},
      {"a word that may name a PHP constant", "strict", "k='strict'\n"},
      {"a PHP keyword", "on", "k='on'\n"},
      {"one space", " ", "k=' '\n"},
      {"white space at the ends", "\xC2\xA0x\t", "k='\xC2\xA0x\t'\n"},
      {"comment characters", "a;b#c", "k='a;b#c'\n"},
      {"comment character and white space", " #x ", "k=' #x '\n"},
      {"comment character and a double quote", "a;\"", "k='a;\"'\n"},
      {"comment character and a dollar", "a;$b", "k='a;$b'\n"},
      {"backquote", "a#`b", "k='a#`b'\n"},
      {"dollar at the end", "a$", "k='a$'\n"},
      {"variable", "${HOME}/x", "k='${HOME}/x'\n"},
      {"operators", "E_ALL & ~E_NOTICE", "k='E_ALL & ~E_NOTICE'\n"},
      {"ends with a backslash", "C:\\", "k='C:\\'\n"},
      {"triple quotes", "\"\"\"a\"\"", "k='\"\"\"a\"\"'\n"},
      {"surrounded by double quotes", "\"x\"", "k='\"x\"'\n"},
      {"two double quotes", "\"\"", "k='\"\"'\n"},
      {"white space at the ends and a double quote", " a\"b ", "k=' a\"b '\n"},
      {"lone carriage return", "a\rb", "k='a\rb'\n"},
      {"single quote", "Don't panic", "k=\"Don't panic\"\n"},
      {"surrounded by single quotes", "'x'", "k=\"'x'\"\n"},
      {"single quotes found inside too", "'a'b'", "k=\"'a'b'\"\n"},
      {"single quote and a closing backslash", "it's C:\\dir\\",
       "k=\"it's C:\\dir\\\"\n"},
      {"line feed", "a\nb", "k=\"\"\"a\nb\"\"\"\n"},
      {"trailing line feed", "a\n", "k=\"\"\"a\n\"\"\"\n"},
      {"line feed and a single quote", "it's\nme", "k=\"\"\"it's\nme\"\"\"\n"},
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

// A value read bare, in '...' or in "..." is written so again where both
// readers read that line as they read the source line; otherwise, as a
// value read from `...`, """...""" or continued lines, in the first form
// both read as the value.
TEST(QuotingTest, ValuesKeepTheFormTheyWereReadIn) {
  struct Case {
    const char* name;
    std::string input;
    std::string line;  // compact layout
  };
  const Case cases[] = {
      {"keyword in double quotes", "k = \"Off\"\n", "k=\"Off\"\n"},
      {"keyword in single quotes", "k = 'Off'\n", "k='Off'\n"},
      {"bare keyword", "k = Off\n", "k=Off\n"},
      {"bare constants and operators", "k = E_ALL & ~E_NOTICE\n",
       "k=E_ALL & ~E_NOTICE\n"},
      {"bare variable", "k = ${HOME}/x\n", "k=${HOME}/x\n"},
      {"empty double quotes", "k = \"\"\n", "k=\"\"\n"},
      {"equals signs", "k = \"a=href,form=\"\n", "k=\"a=href,form=\"\n"},
      {"semicolon", "k = \"exec;passthru\" ; note\n",
       "; note\nk=\"exec;passthru\"\n"},
      {"escaped quotes stay as written", "k = \"x;\\\"y\\\"\"\n",
       "k=\"x;\\\"y\\\"\"\n"},
      {"closing backslash", "k = \"C:\\dir\\\"\n", "k=\"C:\\dir\\\"\n"},
      {"trailing backslashes", "k = \"a\\\\\"\n", "k=\"a\\\\\"\n"},
      {"backslash from single quotes", "k = 'a\\b'\n", "k='a\\b'\n"},
      {"trailing backslash from single quotes", "k = 'a\\'\n", "k='a\\'\n"},
      {"variable from single quotes", "k = '${HOME}'\n", "k='${HOME}'\n"},
      {"variable from double quotes", "k = \"${HOME}\"\n", "k=\"${HOME}\"\n"},
      {"semicolon and dollar from double quotes", "k = \"a;$b\"\n",
       "k=\"a;$b\"\n"},
      {"double quote from single quotes", "k = 'x\"y'\n", "k='x\"y'\n"},
      {"backquote in double quotes", "k = \"a`b\"\n", "k=\"a`b\"\n"},
      {"white space at the ends", "k = ' a '\n", "k=' a '\n"},
      // Forms PHP reads otherwise, or that are not safe before a line.
      {"keyword in three double quotes", "k = \"\"\"Off\"\"\"\n", "k='Off'\n"},
      {"escape in three double quotes", "k = \"\"\"a\\\"b\"\"\"\n",
       "k='a\\\"b'\n"},
      {"keyword in backquotes", "k = `Off`\n", "k='Off'\n"},
      {"variable in backquotes", "k = `${HOME}/x`\n", "k='${HOME}/x'\n"},
      {"semicolons in backquotes", "k = `a;b;c`\n", "k='a;b;c'\n"},
      {"continued lines", "k = a\\\n  b\n", "k='ab'\n"},
      {"an unpaired quote", "banner = Don't panic\n",
       "banner=\"Don't panic\"\n"},
      {"text after the closing quote", "k = \"a;b\" c\n", "; b\" c\nk='\"a'\n"},
      {"a dollar at the end", "k = a$\nj = 1\n", "k='a$'\nj=1\n"},
      {"a dollar before a semicolon", "k = a$;b\n", "; b\nk='a$'\n"},
      {"a backslash before a semicolon", "k = C:\\dir\\;old\n",
       "; old\nk='C:\\dir\\'\n"},
      {"empty single quotes", "k = ''\n", "k=\n"},
      {"a line feed in backquotes", "k = `a\nb`\n", "k=\"\"\"a\nb\"\"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText(c.input);
    const std::string text = written(*file, false);
    EXPECT_EQ(text, c.line);
    auto again = loadText(text);
    for (const Key* key : file->Section("").Keys()) {
      EXPECT_EQ(again->Section("").Key(key->name())->value(), key->value());
    }
    EXPECT_EQ(written(*again, false), text);
  }
}

// A value that PHP can be given only in a form this reader reads otherwise
// is refused, with the path and line where it was read.
TEST(QuotingTest, ValueWithoutAFormBothReadAlike) {
  struct Case {
    const char* name;
    std::string input;
    int line;
  };
  const Case cases[] = {
      {"both quotes and a semicolon", "a = 1\nk = `a\"b'c;d`\n", 2},
      {"both quotes", "k = `a\"b'c`\n", 1},
      {"a line feed and a double quote", "a = 1\n\nk = `x\n\"y\"`\n", 3},
      {"a NUL byte", std::string("k = a\0b\n", 8), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = LoadSources({}, SourceData{c.input, "live.ini"});
    ASSERT_TRUE(file) << file.error().message;
    auto text = writeToBuffer(**file, "");
    ASSERT_FALSE(text);
    EXPECT_EQ(base::errorLine(text.error()),
              "live.ini:" + std::to_string(c.line) +
                  ": k: no quoting gives PHP this value");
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
