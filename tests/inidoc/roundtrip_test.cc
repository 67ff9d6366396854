#include "support/roundtrip.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/writer.h"
#include "support/dump.h"
#include "support/ini_text_generator.h"

namespace inidoc {
namespace {

using testsupport::roundTripViolation;
using testsupport::TextGenerator;

// The one form a comment takes when written, stated case by case: each line
// its first "#" or ";", one space and the rest of the line trimmed; a line
// of a key's comment without a comment character gets "; " in front of its
// trimmed text; empty lines go. Read back, the comment loses the white space
// at its ends, and written again it gives the same text. (A section's line
// without a comment character keeps its spacing: WriterTest.CommentLines.)
TEST(RoundTripTest, CommentsTakeOneWrittenForm) {
  enum Owner { OnKey, OnSection };
  struct Case {
    const char* name;
    Owner owner;
    std::string comment;  // set through the API
    std::string lines;    // written above the key line or the header
    std::string readBack;
  };
  const Case cases[] = {
      {"one space after the comment character", OnKey, ";x", "; x\n", "; x"},
      {"white space around the text", OnKey, "#  \t x  y  ", "# x  y\n",
       "# x  y"},
      {"Unicode white space around the text", OnKey, "#\xC2\xA0x\xE3\x80\x80",
       "# x\n", "# x"},
      {"only the first of several comment characters", OnKey, ";;;; x",
       "; ;;; x\n", "; ;;; x"},
      {"a lone comment character", OnKey, "#", "# \n", "#"},
      {"a lone comment character between lines", OnKey, "; a\n#\n; b",
       "; a\n# \n; b\n", "; a\n# \n; b"},
      {"carriage returns at the line ends", OnKey, "; a\r\n; b\r", "; a\n; b\n",
       "; a\n; b"},
      {"empty lines leave nothing", OnKey, "\n; a\n\n\n# b\n", "; a\n# b\n",
       "; a\n# b"},
      {"a line without a comment character", OnKey, "  free  text ",
       "; free  text\n", "; free  text"},
      {"a comment character after white space is text", OnKey, " # x",
       "; # x\n", "; # x"},
      {"white space only", OnKey, " \t", "; \n", ";"},
      {"a section's comment lines", OnSection, ";x\n#  y  \n;",
       "; x\n# y\n; \n", "; x\n# y\n;"},
  };
  const Layout compact{.isAligned = false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = testsupport::loadText("[s]\nk=v\n");
    Section& section = file->Section("s");
    if (c.owner == OnKey) {
      section.Key("k")->SetComment(c.comment);
    } else {
      section.SetComment(c.comment);
    }
    auto text = writeToBuffer(*file, "", compact);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.owner == OnKey ? "[s]\n" + c.lines + "k=v\n"
                                      : c.lines + "[s]\nk=v\n");
    auto again = LoadSources({}, SourceData{*text});
    ASSERT_TRUE(again) << again.error().message;
    Section& read = (*again)->Section("s");
    EXPECT_EQ(c.owner == OnKey ? read.Key("k")->Comment() : read.Comment(),
              c.readBack);
    auto rewritten = writeToBuffer(**again, "", compact);
    ASSERT_TRUE(rewritten) << rewritten.error().message;
    EXPECT_EQ(*rewritten, *text);
  }
}

// Read, write in both layouts, read again: the same sections, keys, values
// and comment lines, and the same text when written again.
TEST(RoundTripTest, WrittenDocumentsReadBackUnchanged) {
  TextGenerator generator(20240611);
  int loaded = 0;
  constexpr int total = 20000;
  for (int i = 0; i < total; ++i) {
    const std::string text = generator.document();
    auto file = LoadSources({}, SourceData{text});
    if (!file) continue;
    ++loaded;
    const std::string violation = roundTripViolation(text);
    ASSERT_EQ(violation, "") << "document " << i;
  }
  // The generator must keep producing documents, or the test proves little.
  EXPECT_GT(loaded, total / 5);
}

// Cases the random texts reach only rarely.
TEST(RoundTripTest, AwkwardDocuments) {
  const std::vector<std::string> texts = {
      "; c\n[DEFAULT]\n",           "; c\n[DEFAULT]\n[s]\n; d\nk=v\n",
      "; c\n[DEFAULT]\n; k\na=1\n", "[s]\n- = a\n- = b\n[s]\n\"#1\" = z\n",
      "\n\xEF\xBB\xBFx\"\"\"`=1\n", "\"\"\"a=`\" \"\"\"=1\n",
      "k = `a\r\n\"\"\"\r\nb`\n",   "k = \"\"\"a`\nb\"\"\" ; gone\n",
      "k = a\\\\\n  next\n",        "#\n;\n[s];x\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(LoadSources({}, SourceData{text}));
    EXPECT_EQ(roundTripViolation(text), "");
  }
}

}  // namespace
}  // namespace inidoc
