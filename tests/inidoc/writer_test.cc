#include "inidoc/writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/reader.h"
#include "support/dump.h"
#include "support/writer_settings_saver.h"

namespace inidoc {
namespace {

using testsupport::loadText;
using testsupport::WriterSettingsSaver;

// The text written in one layout, or "error: " and the message.
std::string written(const File& file, bool aligned) {
  WriterSettingsSaver saver;
  AlignedOutput = aligned;
  auto text = file.writeToBuffer("");
  return text ? *text : "error: " + text.error().message;
}

struct LayoutCase {
  const char* name;
  std::string input;
  std::string aligned;
  std::string compact;
};

void expectLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText(c.input);
    EXPECT_EQ(written(*file, true), c.aligned);
    EXPECT_EQ(written(*file, false), c.compact);
  }
}

TEST(WriterTest, WorkedExamplesInBothLayouts) {
  expectLayouts({
      {"comments, quotes and alignment",
       "; Module settings\n"
       "module.enabled = On\n"
       "module.mode=strict ; default strict\n"
       "module.path = \"/srv/www/app \"\n"
       "module.list = `a;b;c`\n"
       "\n"
       "[extra]\n"
       ";;;;;;;;;;;;;\n"
       "; Extra group\n"
       ";;;;;;;;;;;;;\n"
       "x = 1\n",
       "; Module settings\n"
       "module.enabled = On\n"
       "; default strict\n"
       "module.mode    = strict\n"
       "module.path    = \"/srv/www/app \"\n"
       "module.list    = \"\"\"a;b;c\"\"\"\n"
       "\n"
       "[extra]\n"
       "; ;;;;;;;;;;;;\n"
       "; Extra group\n"
       "; ;;;;;;;;;;;;\n"
       "x = 1\n",
       "; Module settings\n"
       "module.enabled=On\n"
       "; default strict\n"
       "module.mode=strict\n"
       "module.path=\"/srv/www/app \"\n"
       "module.list=\"\"\"a;b;c\"\"\"\n"
       "\n"
       "[extra]\n"
       "; ;;;;;;;;;;;;\n"
       "; Extra group\n"
       "; ;;;;;;;;;;;;\n"
       "x=1\n"},
      {"auto-increment and quoted names",
       "[list]\n- = first\n- = second\n\"a=b\" = 3\n\"x`y\" = 4\n",
       "[list]\n"
       "-         = first\n"
       "-         = second\n"
       "`a=b`     = 3\n"
       "\"\"\"x`y\"\"\" = 4\n",
       "[list]\n-=first\n-=second\n`a=b`=3\n\"\"\"x`y\"\"\"=4\n"},
      {"multi-line and empty values",
       "[s]\ntext = \"\"\"line one\nline two\"\"\"\nempty =\n",
       "[s]\ntext  = \"\"\"line one\nline two\"\"\"\nempty = \n",
       "[s]\ntext=\"\"\"line one\nline two\"\"\"\nempty=\n"},
  });
}

TEST(WriterTest, SectionsHeadersAndBlankLines) {
  expectLayouts({
      {"empty input", "", "", ""},
      {"default section alone has no header and no trailing blank line",
       "a = 1\nb = 2\n", "a = 1\nb = 2\n", "a=1\nb=2\n"},
      {"explicit DEFAULT header disappears, its keys join the top",
       "a=1\n[s]\nx=1\n[DEFAULT]\nb=2\n", "a = 1\nb = 2\n\n[s]\nx = 1\n",
       "a=1\nb=2\n\n[s]\nx=1\n"},
      {"comment of a keyless default section goes before the next header",
       "; c\n[DEFAULT]\n[s]\nx=1\n", "; c\n[s]\nx = 1\n", "; c\n[s]\nx=1\n"},
      {"keyless default section with a comment and nothing after keeps it",
       "; c\n[DEFAULT]\n", "; c\n[DEFAULT]\n", "; c\n[DEFAULT]\n"},
      {"keyless sections are a header and an empty line unless last",
       "[a]\n[b]\n", "[a]\n\n[b]\n", "[a]\n\n[b]\n"},
      {"repeated header joins the first occurrence",
       "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n", "[a]\nx = 1\nz = 3\n\n[b]\ny = 2\n",
       "[a]\nx=1\nz=3\n\n[b]\ny=2\n"},
      {"colon delimiter becomes equals sign", "a: 1\n", "a = 1\n", "a=1\n"},
      {"CRLF lines become LF except inside multi-line values",
       "; c\r\n[s]\r\na = 1\r\nb = `x\r\ny`\r\n",
       "; c\n[s]\na = 1\nb = \"\"\"x\r\ny\"\"\"\n",
       "; c\n[s]\na=1\nb=\"\"\"x\r\ny\"\"\"\n"},
      {"byte-order mark is not written",
       "\xEF\xBB\xBF"
       "a=1\n",
       "a = 1\n", "a=1\n"},
  });
}

TEST(WriterTest, CommentLines) {
  expectLayouts({
      {"one space after the first comment character only",
       ";;;;\n#\n#  spaced  \nk=v\n", "; ;;;\n# \n# spaced\nk = v\n",
       "; ;;;\n# \n# spaced\nk=v\n"},
      {"inline comment moves above its key", "k = v ; c\n", "; c\nk = v\n",
       "; c\nk=v\n"},
      {"inline comment of a header moves above it", "[s] # c\nk=v\n",
       "# c\n[s]\nk = v\n", "# c\n[s]\nk=v\n"},
      {"comment lines after the last key are lost", "k=v\n; gone\n", "k = v\n",
       "k=v\n"},
  });

  // Pieces without a comment character are possible through the API only.
  auto file = loadText("[s]\nk=v\n");
  file->Section("s").SetComment("  free text \n;x");
  file->Section("s").Key("k")->SetComment("\n  loose  \n");
  EXPECT_EQ(written(*file, false), ";   free text \n; x\n[s]\n; loose\nk=v\n");
}

TEST(WriterTest, AlignmentWidthPerSection) {
  expectLayouts({
      {"a long name does not move another section's column",
       "a=1\nlongname=2\n[s]\nb=3\n",
       "a        = 1\nlongname = 2\n\n[s]\nb = 3\n",
       "a=1\nlongname=2\n\n[s]\nb=3\n"},
      {"nine auto-increment keys pad to their stored names",
       "[s]\n-=1\n-=2\n-=3\n-=4\n-=5\n-=6\n-=7\n-=8\n-=9\n",
       "[s]\n-  = 1\n-  = 2\n-  = 3\n-  = 4\n-  = 5\n-  = 6\n-  = 7\n-  = 8\n"
       "-  = 9\n",
       "[s]\n-=1\n-=2\n-=3\n-=4\n-=5\n-=6\n-=7\n-=8\n-=9\n"},
  });
  auto file =
      loadText("[s]\n-=1\n-=2\n-=3\n-=4\n-=5\n-=6\n-=7\n-=8\n-=9\n-=10\n");
  const std::string text = written(*file, true);
  EXPECT_NE(text.find("\n-   = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n-   = 10\n"), std::string::npos) << text;
}

// A value set through the API is written in the form shown, and reading the
// line back gives the value again.
TEST(WriterTest, ValueForms) {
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
TEST(WriterTest, QuotedValuesStayQuoted) {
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

TEST(WriterTest, NameForms) {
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

TEST(WriterTest, TextsWithoutAFormAreErrors) {
  struct Case {
    const char* name;
    std::string key;
    std::string value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"plain key named dash", "-", "1",
       "cannot write key \"-\" in section \"s\": only an auto-increment key "
       "is written as \"-\""},
      {"white space at the ends of a name", "a ", "1",
       "cannot write key \"a \" in section \"s\": its name begins or ends "
       "with white space"},
      {"line feed in a name", "a\nb", "1",
       "cannot write key \"a\\nb\" in section \"s\": its name holds a line "
       "feed"},
      {"no quoting of the name reads back", "a=\"\"\"`", "1",
       "cannot write key \"a=\\\"\\\"\\\"`\" in section \"s\": no quoting of "
       "its name reads back"},
      {"triple quotes and backquote before the last line", "k", "a\"\"\"`\nb",
       "cannot write key \"k\" in section \"s\": its value holds both "
       "\"\"\" and a backquote on lines before its last"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText("[s]\n");
    ASSERT_TRUE(file->Section("s").NewKey(c.key, c.value));
    auto text = file->writeToBuffer("");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.message);
  }

  auto file = loadText("");
  ASSERT_TRUE(file->NewSection("a\nb"));
  auto text = file->writeToBuffer("");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message,
            "cannot write section \"a\\nb\": its name holds a line feed");
}

// "-" stands for the number the reader gives at that point; a key whose
// stored number differs keeps it through a quoted name.
TEST(WriterTest, DashOnlyWhereTheReaderNumbersTheSame) {
  auto file = loadText("[s]\n- = a\n- = b\n[s]\n\"#1\" = z\n- = c\n");
  // #1 was replaced by a plain key, #1 again by the last "-": auto, value c.
  EXPECT_EQ(written(*file, false), "[s]\n-=c\n-=b\n");

  file = loadText("[s]\n- = a\n- = b\n[s]\n\"#1\" = z\n");
  const std::string text = written(*file, false);
  EXPECT_EQ(text, "[s]\n`#1`=z\n`#2`=b\n");
  auto again = loadText(text);
  EXPECT_EQ(again->Section("s").Key("#1")->value(), "z");
  EXPECT_EQ(again->Section("s").Key("#2")->value(), "b");
}

// The reader skips a byte-order mark at the start of the input only. A name
// beginning with one is quoted; when no quoting fits and the key opens the
// text, a space shields the mark.
TEST(WriterTest, NameWithByteOrderMarkOpeningTheText) {
  const std::string name = "\xEF\xBB\xBFx\"\"\"`";
  auto file = loadText("\n" + name + "=1\n");
  ASSERT_TRUE(file->Section("").GetKey(name));
  EXPECT_EQ(written(*file, false), " " + name + "=1\n");
  auto again = loadText(written(*file, false));
  EXPECT_TRUE(again->Section("").GetKey(name));

  file = loadText("\n[s]\n" + name + "=1\n");
  EXPECT_EQ(written(*file, false), "[s]\n" + name + "=1\n");
}

TEST(WriterTest, KeysAddedToAnEmptyDefaultSectionStandAtTheTop) {
  auto file = loadText("[s]\nx=1\n");
  ASSERT_TRUE(file->Section("").NewKey("a", "1"));
  EXPECT_EQ(written(*file, false), "a=1\n\n[s]\nx=1\n");
}

TEST(WriterTest, SettingsChangeTheLayout) {
  auto file = loadText("a=1\n[s]\nlong=2\n");
  WriterSettingsSaver saver;
  AlignedOutput = false;
  SpacedDelimiter = true;
  EXPECT_EQ(*file->writeToBuffer(""), "a = 1\n\n[s]\nlong = 2\n");
  SpacedDelimiter = false;
  DelimiterPadLeft = "\t";
  DelimiterPadRight = "  ";
  BlankLineBetweenSections = false;
  WriteDefaultHeader = true;
  EXPECT_EQ(*file->writeToBuffer(""), "[DEFAULT]\na\t=  1\n[s]\nlong\t=  2\n");
}

// Indent, boolean keys, shadows and nested values are reachable through the
// API only.
TEST(WriterTest, IndentBooleanKeysAndShadows) {
  auto file = loadText("top=1\n[s]\n; one\n; two\nk=v\n");
  Section& s = file->Section("s");
  ASSERT_TRUE(s.NewBooleanKey("flag"));
  auto k = s.GetKey("k");
  ASSERT_TRUE(k);
  ASSERT_FALSE((*k)->addShadow("w"));
  WriterSettingsSaver saver;
  AlignedOutput = false;
  EXPECT_EQ(*file->writeToBuffer("  "),
            "top=1\n\n[s]\n  ; one\n; two\n  k=v\nk=w\n  flag\n");
}

}  // namespace
}  // namespace inidoc
