/*
 * Loads a document or builds one through the API, writes it and compares the exact text. Tables
 * run each input through the aligned and the compact layout, while single tests cover what a table
 * cannot: names and values that have no written form, the global layout switches, and keys that
 * text cannot produce. The recurring rule is that output must read back as the same document;
 * where no form does that, the writer returns an error instead of text.
 */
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
using testsupport::written;

// One input and the text expected in each of the two layouts. They differ only around the
// delimiter: aligned pads the names of a section to one width and puts spaces about "=", compact
// has neither.
struct LayoutCase {
  const char* name;
  std::string input;
  std::string aligned;
  std::string compact;
};

// Both layouts are written from the same loaded document, so a first write that changed it would
// show up in the second.
void expectLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText(c.input);
    EXPECT_EQ(written(*file, true), c.aligned);
    EXPECT_EQ(written(*file, false), c.compact);
  }
}

// Quotes are chosen from the content and not remembered from the input: the backquoted "a;b;c"
// comes out in single quotes. The same goes for names, where "a=b" needs backquotes and "x`y",
// which holds one, needs three double quotes. That last form is nine characters wide and sets the
// column, so "-" is padded to nine as well; the width is that of the name with its quotes.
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
       "module.list    = 'a;b;c'\n"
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
       "module.list='a;b;c'\n"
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

// A default section without keys normally leaves out its header, so its comment ends up above the
// next header. With no section after it the header has to be written, because the reader drops
// comment lines that no key or header follows. The blank line separates sections, so the last one
// has none.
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

// A "#" line is kept where it can be, as "# plain" is. One with double quotes or an equals sign
// gets "; " in front and keeps its "#" as text, so only the way the line starts changes.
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
      {"a # line PHP would refuse or read as a key becomes a ; line",
       "k = old # say \"hi\"\n# a = b\n# plain\nj = 1\n",
       "; # say \"hi\"\nk = old\n; # a = b\n# plain\nj = 1\n",
       "; # say \"hi\"\nk=old\n; # a = b\n# plain\nj=1\n"},
  });

  // Pieces without a comment character are possible through the API only.
  auto file = loadText("[s]\nk=v\n");
  file->Section("s").SetComment("  free text \n;x");
  file->Section("s").Key("k")->SetComment("\n  loose  \n");
  // The two owners treat such a line differently: the section's keeps its spacing behind the added
  // "; ", while the key's is trimmed first. The empty lines around "loose" leave nothing.
  EXPECT_EQ(written(*file, false), ";   free text \n; x\n[s]\n; loose\nk=v\n");
}

// The width comes from the stored name even where "-" is written for it. Up to nine keys the names
// are #1 to #9, two characters, so "-" gets one space of padding before the space that belongs to
// the delimiter.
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
  // The tenth key is stored as #10, three characters, which moves the column of the whole section
  // by one, the first key included.
  auto file =
      loadText("[s]\n-=1\n-=2\n-=3\n-=4\n-=5\n-=6\n-=7\n-=8\n-=9\n-=10\n");
  const std::string text = written(*file, true);
  EXPECT_NE(text.find("\n-   = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n-   = 10\n"), std::string::npos) << text;
}

// The name "a=\"\"\"`" shows how the forms run out: "=" rules out writing it bare, the backquote
// rules out backquotes, and the three double quotes would close the triple form early.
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
      {"a value no form gives PHP", "k", "a\"\"\"`\nb",
       "k: no quoting gives PHP this value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = loadText("[s]\n");
    // The keys are made through the API because reading would alter some of them: a key written as
    // "-" is numbered and "a " loses its space.
    ASSERT_TRUE(file->Section("s").NewKey(c.key, c.value));
    auto text = writeToBuffer(*file, "");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.message);
  }

  // A section name has no quoted form, so a line feed in it is an error even when the section is
  // empty.
  auto file = loadText("");
  ASSERT_TRUE(file->NewSection("a\nb"));
  auto text = writeToBuffer(*file, "");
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

  // Now "#1" is a plain key. Writing "-" for #2 would make it the first dash after the header, so
  // the reader would number it #1 and it would replace "z".
  file = loadText("[s]\n- = a\n- = b\n[s]\n\"#1\" = z\n");
  const std::string text = written(*file, false);
  EXPECT_EQ(text, "[s]\n`#1`=z\n`#2`=b\n");
  auto again = loadText(text);
  EXPECT_EQ(again->Section("s").Key("#1")->value(), "z");
  EXPECT_EQ(again->Section("s").Key("#2")->value(), "b");
}

// The default section comes first in the output although its key was added after "[s]" had been
// read, since a key below that header would be read as one of "s".
TEST(WriterTest, KeysAddedToAnEmptyDefaultSectionStandAtTheTop) {
  auto file = loadText("[s]\nx=1\n");
  ASSERT_TRUE(file->Section("").NewKey("a", "1"));
  EXPECT_EQ(written(*file, false), "a=1\n\n[s]\nx=1\n");
}

// The switches are the layout of a composition given none; one given as a
// value wins over them.
TEST(WriterTest, SettingsChangeTheLayout) {
  auto file = loadText("a=1\n[s]\nlong=2\n");
  // Stands before the first assignment, because the switches are variables that outlive this test.
  WriterSettingsSaver saver;
  AlignedOutput = false;
  SpacedDelimiter = true;
  EXPECT_EQ(*writeToBuffer(*file, ""), "a = 1\n\n[s]\nlong = 2\n");
  // The two pads have an effect only with SpacedDelimiter off; until here it was on and gave one
  // space on each side.
  SpacedDelimiter = false;
  DelimiterPadLeft = "\t";
  DelimiterPadRight = "  ";
  BlankLineBetweenSections = false;
  WriteDefaultHeader = true;
  EXPECT_EQ(*writeToBuffer(*file, ""), "[DEFAULT]\na\t=  1\n[s]\nlong\t=  2\n");
  // The default Layout ignores all the switches set above: the blank line is back, the DEFAULT
  // header is gone and the delimiter has single spaces.
  EXPECT_EQ(*writeToBuffer(*file, "", Layout{}), "a = 1\n\n[s]\nlong = 2\n");
  // The line ending also applies to the blank line between the sections.
  EXPECT_EQ(*writeToBuffer(*file, "",
                           Layout{.lineEnding = "\r\n", .isAligned = false}),
            "a=1\r\n\r\n[s]\r\nlong=2\r\n");
}

// Indent, boolean keys, shadows and nested values are reachable through the
// API only.
TEST(WriterTest, IndentBooleanKeysAndShadows) {
  auto file = loadText("top=1\n[s]\n; one\n; two\nk=v\n");
  Section& s = file->Section("s");
  ASSERT_TRUE(s.NewBooleanKey("flag"));
  auto k = s.GetKey("k");
  ASSERT_TRUE(k);
  // addShadow returns a Status, so false is success here, the opposite of the result checked just
  // above it.
  ASSERT_FALSE((*k)->addShadow("w"));
  // The indent stands once before a key's comment block and once before the key: the second
  // comment line and the shadow's line start at the margin. Keys of the default section are not
  // indented. A boolean key is its name alone, without a delimiter.
  EXPECT_EQ(*writeToBuffer(*file, "  ", Layout{.isAligned = false}),
            "top=1\n\n[s]\n  ; one\n; two\n  k=v\nk='w'\n  flag\n");
}

}  // namespace
}  // namespace inidoc
