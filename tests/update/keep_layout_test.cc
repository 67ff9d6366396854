// Update mode with -keep-layout: the bytes it saves, for small files that
// show each rule of the layout-keeping editor.

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "base/text.h"
#include "inidoc/reader.h"
#include "inidoc/writer.h"
#include "support/ini_text_generator.h"
#include "support/mem_fs.h"
#include "support/mem_live_files.h"
#include "support/roundtrip.h"
#include "update/run.h"

namespace update {
namespace {

using testsupport::MemFs;
using testsupport::MemLiveFiles;

// Runs the whole update mode on files held in memory. updated() turns a run into one string, so a
// case needs just one expected text. It leaves args alone, so an option that a test sets stays on
// for its later calls.
class KeepLayoutTest : public ::testing::Test {
 protected:
  // The live file after an update of cur with the defaults old and new, or
  // "status N: " and what went to standard error.
  std::string updated(const std::string& oldText, const std::string& curText,
                      const std::string& newText) {
    // New stores on each call, so no file of an earlier case can be found by a later one.
    fs = MemFs();
    fs.add(args.oldPath, oldText);
    fs.add(args.newPath, newText);
    live = MemLiveFiles();
    live.add(args.curPath, curText);
    // Only err is emptied here; out keeps collecting over several calls, which matters to a test
    // that reads it.
    err.str("");
    const int status = runUpdateMode(fs, live, args, diag, out);
    // Text on standard error counts even with status 0, so an update that succeeds with a message
    // is not taken for a quiet one.
    if (status != 0 || !err.str().empty()) {
      return "status " + std::to_string(status) + ": " + err.str();
    }
    return live.text(args.curPath).value_or("(none)");
  }

  // The texts stand in the order of updated()'s parameters: previous defaults, live file, new
  // defaults. The last is what updated() must give.
  struct Case {
    const char* name;
    std::string old, cur, next, want;
  };
  // Each case with and without -pretty, which changes no kept line (but
  // lays out added ones).
  void expectCases(const std::vector<Case>& cases, bool isPrettyToo = true) {
    for (const Case& c : cases) {
      // With isPrettyToo false both passes run without -pretty.
      for (const bool pretty : {false, isPrettyToo}) {
        SCOPED_TRACE(std::string(c.name) + (pretty ? ", -pretty" : ""));
        args.isPrettyFormat = pretty;
        EXPECT_EQ(updated(c.old, c.cur, c.next), c.want);
      }
    }
    // The loop leaves its last value in args, which would otherwise reach later calls in the same
    // test.
    args.isPrettyFormat = false;
  }

  MemFs fs;
  MemLiveFiles live;
  std::ostringstream err, out;
  // Built on err, the stream that updated() reads back.
  base::Diagnostics diag{err, false};
  base::arguments args{.oldPath = "old.ini",
                       .curPath = "cur.ini",
                       .newPath = "new.ini",
                       .isUpdate = true,
                       .isKeepLayout = true};
};

// What the update does not change is written back byte for byte, whatever
// the reader makes of it.
TEST_F(KeepLayoutTest, LinesOfUnchangedKeysStayByteForByte) {
  // None of these lines sets a, the one key whose default changes, so each must return with its
  // own delimiter, spacing and ending. They include repeated [DEFAULT] and [s] headers, text
  // dropped after a backquote and a last line without a line feed.
  const std::string rest =
      "\r\n"
      "  b:2\r\n"
      "c = \"quoted\"   \r\n"
      "[DEFAULT] ; again\r\n"
      "d = `x;y` dropped\r\n"
      "\r\n"
      "[s]\r\n"
      "e=1\r\n"
      "[s]\r\n"
      "- = 2";
  const std::string old = "a=1\nb=2\nc=quoted\nd=`x;y`\n";
  const std::string next = "a=10\nb=2\nc=quoted\nd=`x;y`\n";
  // The second case puts a line ending in LF before the CRLF lines, so mixed endings have to
  // survive too.
  expectCases({
      {"CRLF, a byte-order mark, no final line feed", old,
       "\xEF\xBB\xBF; module\r\na = 1 ; first\r\n" + rest, next,
       "\xEF\xBB\xBF; module\r\na = 10 ; first\r\n" + rest},
      {"nothing to change", old, "a = 1\n" + rest, old, "a = 1\n" + rest},
  });
}

// Where it can, the editor exchanges only the value: in the first case old becomes new between the
// same tabs, spaces and comment. The other cases show what must change along with it so that PHP
// and the reader agree on the new value, such as quotes, the delimiter or a comment that would be
// read as part of it.
TEST_F(KeepLayoutTest, AChangedKeyKeepsItsLine) {
  // The live lines spell the old default in their own ways, for instance "one two" split over two
  // lines by a backslash, and the whole spelling gives way to the new value.
  expectCases({
      {"quoted name, spacing and inline comment", "`x=y` = old\n",
       "\t`x=y`  =   old   ; note\n[s]\n", "`x=y` = new\n",
       "\t`x=y`  =   new   ; note\n[s]\n"},
      {"the : delimiter becomes =, which PHP reads", "b = old\n", "b : old\n",
       "b = new\n", "b = new\n"},
      {"an empty value", "i =\n", "i =\n", "i = 7\n", "i =7\n"},
      {"a value PHP needs quoted", "c = 1\n", "c = 1 ; why\n",
       "c = Don't panic\n", "c = \"Don't panic\" ; why\n"},
      {"a backquoted new value in a form PHP reads alike", "g = 1\n", "g = 1\n",
       "g = `${HOME}`\n", "g = '${HOME}'\n"},
      {"a value over several lines is replaced whole",
       "d = \"\"\"one\ntwo\"\"\"\n", "d = \"\"\"one\ntwo\"\"\" ; tail\nz = 1\n",
       "d = 1\n", "d = 1 ; tail\nz = 1\n"},
      {"a continued value is replaced whole", "e = one two\n",
       "e = one \\\n  two\n\nz = 1\n", "e = 3\n", "e = 3\n\nz = 1\n"},
      {"a new value over several lines", "f = 1\n", "f = 1\n", "f = `a\nb`\n",
       "f = \"\"\"a\nb\"\"\"\n"},
      {"what the reader dropped after a backquote goes", "h = x\n",
       "h = `x` junk\n", "h = 5\n", "h = 5\n"},
      {"a # comment, which PHP would read as value, gets a ;", "f = old\n",
       "; f\n  f = old # say \"hi\"\n", "f = new\n",
       "; f\n  f = new ; # say \"hi\"\n"},
      {"white space PHP would read as value goes with the old value",
       "f = old\n", "f =\t\xC2\xA0old\n", "f = new\n", "f =\tnew\n"},
      {"a comment that would close the new value moves above", "f = old\n",
       "f = old ; say \"\"\"\n", "f = `a\nb`\n",
       "; say \"\"\"\nf = \"\"\"a\nb\"\"\"\n"},
  });
}

// Values are matched by position. In the first case a.so stays, b.so becomes c.so on its own line,
// and d.so gets a new line that copies the spacing of the last one, although the new defaults
// write it without spaces.
TEST_F(KeepLayoutTest, ARepeatedDirectiveIsReplacedLineForLine) {
  const std::string two = "; p\nextension = a.so\nextension = b.so\n";
  // The second case shrinks the list from two lines to one, though this test does not turn on
  // -remove-keys: that option is about whole keys. In the third, the ext line under [s] belongs to
  // another section and must not be touched.
  expectCases({
      {"a longer list follows the last line", two, two + "[s]\n",
       "extension = a.so\nextension = c.so\nextension=d.so\n",
       "; p\nextension = a.so\nextension = c.so\nextension = d.so\n[s]\n"},
      {"a shorter list loses the last lines and their comments", two,
       "extension = a.so\n; second\nextension = b.so\nz = 1\n",
       "extension = z.so\n", "extension = z.so\nz = 1\n"},
      {"lines apart from each other", "ext = a\next = b\n",
       "ext = a\nx = 1\next = b\n[s]\next = s\n", "ext = a\next = b\next = c\n",
       "ext = a\nx = 1\next = b\next = c\n[s]\next = s\n"},
      {"copies of a : line get =", "ext = a\n", "ext : a", "ext = b\next = c\n",
       "ext = b\next = c\n"},
  });
}

// A key is removed when the old defaults have it and the new ones do not. In the first case b goes
// with two comment lines and c with one, and the blank line between them is all that remains
// between a and d.
TEST_F(KeepLayoutTest, ARemovedKeyTakesItsCommentLinesAlong) {
  args.isRemoveKeys = true;
  // Headers and the byte-order mark belong to no key, so they stay even when nothing is left under
  // or after them. In the last case the "-" line takes the name #1 from its position, so it and
  // the line named #1 are one key and go together.
  expectCases({
      {"comment lines directly above go, blank lines stay",
       "a = 1\nb = 2\nc = 3\nd = 4\n",
       "a = 1\n; about b\n; more\nb = 2 ; own\n\n; group\nc = 3\nd = 4\n",
       "a = 1\nd = 4\n", "a = 1\n\nd = 4\n"},
      {"a comment a blank line keeps apart stays", "a = 1\nb = 2\n",
       "a = 1\n; keep me\n\nb = 2\n", "a = 1\n", "a = 1\n; keep me\n\n"},
      {"every line of a list", "a = 1\next = x\next = y\n",
       "a = 1\n; x\next = x\n[DEFAULT]\n; y\next = y\n", "a = 1\n",
       "a = 1\n[DEFAULT]\n"},
      {"the first line after a byte-order mark", "a = 1\nb = 2\n",
       "\xEF\xBB\xBF; b\nb = 2\na = 1\n", "a = 1\n",
       "\xEF\xBB\xBF"
       "a = 1\n"},
      {"a last line without a line feed", "a = 1\nb = 2\n", "a = 1\nb = 2",
       "a = 1\n", "a = 1\n"},
      {"a key some lines of which a \"-\" line replaced", "a = 1\n- = 3\n",
       "a = 1\n`#1` = 2\n[DEFAULT]\n- = 3\n", "a = 1\n", "a = 1\n[DEFAULT]\n"},
  });
  args.isRemoveKeys = false;
  expectCases({{"without -remove-keys the key stays", "a = 1\nb = 2\n",
                "a = 1\n; b\nb = 2\n", "a = 1\n", "a = 1\n; b\nb = 2\n"}});
}

TEST_F(KeepLayoutTest, AddedKeysFollowTheLastKeyLineOfTheDefaultSection) {
  const std::string next = "a = 1\n; about n\n; more\nn = 5 ; inline\n";
  // The comment lines stay in order, the inline comment becomes a line of its own below them, and
  // the key is written without spaces, as the compact layout does.
  const std::string added = "; about n\n; more\n; inline\nn=5\n";
  // The place is after the last key line of the default section, wherever that is: with a later
  // [DEFAULT] header, n goes below b and not below a. Without such a line, new keys go before the
  // comment lines attached to the first header, while "; file", kept apart by a blank line, stays
  // on top. These texts hold without -pretty only, because that option aligns added lines.
  expectCases(
      {
          {"before the lines that lead to the next header", "a = 1\n",
           "a = 1\n\n; s\n[s]\nx = 1\n", next,
           "a = 1\n" + added + "\n; s\n[s]\nx = 1\n"},
          {"under a later [DEFAULT] header", "a = 1\n",
           "a = 1\n[s]\nx = 1\n[DEFAULT]\nb = 2\n; t\n[t]\n", next,
           "a = 1\n[s]\nx = 1\n[DEFAULT]\nb = 2\n" + added + "; t\n[t]\n"},
          {"an empty default section: before the first header's comments", "",
           "; file\n\n; s\n[s]\nx = 1\n", next,
           "; file\n\na=1\n" + added + "; s\n[s]\nx = 1\n"},
          {"no header, no key: at the end", "", "; only comments\n", "n = 5\n",
           "; only comments\nn=5\n"},
          {"an empty file", "", "", "n = 5\n", "n=5\n"},
          {"a byte-order mark alone", "", "\xEF\xBB\xBF", "n = 5\n",
           "\xEF\xBB\xBFn=5\n"},
          {"a last line without a line feed gets one", "a = 1\n", "a = 1",
           "a = 1\nn = 5\n", "a = 1\nn=5\n"},
          {"lines of a CRLF file end in CRLF", "a = 1\n",
           "a = 1\r\n\r\n[s]\r\n", next,
           "a = 1\r\n; about n\r\n; more\r\n; inline\r\nn=5\r\n\r\n[s]\r\n"},
          {"a list, each value after its comment lines", "a = 1\n", "a = 1\n",
           "; p\next = a\n; q\next = b\n", "a = 1\n; p\next=a\n; q\next=b\n"},
          {"a value PHP needs quoted", "", "a = 1\n", "q = `a;b`\n",
           "a = 1\nq='a;b'\n"},
          {"\"-\" keys numbered on from those before them", "- = a\n",
           "- = a\n", "- = a\n- = b\n", "- = a\n-=b\n"},
      },
      /*isPrettyToo=*/false);
}

TEST_F(KeepLayoutTest, AddedKeysAlignWithEachOtherUnderPretty) {
  args.isPrettyFormat = true;
  // The names are padded to the six characters of "longer", so n is followed by five spaces and
  // then the usual one. The existing line a=1 takes no part in this.
  EXPECT_EQ(updated("a=1\n", "a=1\n\n[s]\n", "a=1\nn = 5\nlonger = 6\n"),
            "a=1\nn      = 5\nlonger = 6\n\n[s]\n");
}

TEST_F(KeepLayoutTest, RunningTheSameUpdateAgainWritesNothing) {
  const std::string old = "a = 1\nb = 2\next = x\n";
  const std::string next = "a = 10\nn = 5\next = x\next = y\n";
  args.isRemoveKeys = true;
  const std::string once =
      updated(old, "a = 1 ; own\n\nb = 2\next = x\n[s]\n", next);
  // The removed b leaves the blank line above it, and ext grows in place, directly below its own
  // line. The new key n comes after both ext lines, although the new defaults name it before them.
  EXPECT_EQ(once, "a = 10 ; own\n\next = x\next = y\nn=5\n[s]\n");
  // Emptied so that the comparison sees the second run alone; fs and live still hold what the
  // first run used and wrote.
  live.events.clear();
  EXPECT_EQ(runUpdateMode(fs, live, args, diag, out), 0);
  EXPECT_EQ(live.events, (std::vector<std::string>{"open update cur.ini",
                                                   "unchanged cur.ini"}));
  EXPECT_EQ(live.text(args.curPath), once);
}

TEST_F(KeepLayoutTest, WithoutTheOptionTheFileIsRegenerated) {
  args.isKeepLayout = false;
  // The inline comment moving to a line above and the lost spaces around = are marks of the
  // regenerating writer, which the editor would not leave.
  EXPECT_EQ(updated("a = 1\n", "a = 1 ; x\n\n[s]\n", "a = 2\n"),
            "; x\na=2\n\n[s]\n");
}

// A removed "-" key would pass its number on to the "-" keys after it, so
// the editor cannot keep the file as the reader would read it: the update
// says so and writes the file anew.
TEST_F(KeepLayoutTest, WhereNoLineCanTakeTheChangeTheFileIsWrittenAnew) {
  args.isRemoveKeys = true;
  // With #1 gone, the remaining "- = b" line would be read as #1, while the new defaults call that
  // key #2. The run ends with status 0 but writes a message, so updated() gives the message and
  // the file is checked on its own.
  EXPECT_EQ(updated("- = a\n- = b\n", "- = a\n- = b\n", "`#2` = b\nc = 1\n"),
            "status 0: korv-php-opts: cur.ini: cannot keep the layout: a "
            "removed \"-\" key would pass its number on to the \"-\" keys "
            "after it; the whole file is written anew\n");
  EXPECT_EQ(live.text(args.curPath), "`#2`=b\nc=1\n");
}

TEST_F(KeepLayoutTest, AValueWithoutASafeFormIsRefused) {
  // The new value combines double quotes, a single quote and a semicolon. The run ends with status
  // 1, and the check below makes sure that the live file was not touched before the refusal.
  EXPECT_EQ(updated("b = 1\n", "b = 1\n", "b = `say \"don't\"; go`\n"),
            "status 1: korv-php-opts: new.ini:1: b: no quoting gives PHP "
            "this value\n");
  EXPECT_EQ(live.text(args.curPath), "b = 1\n");
}

TEST_F(KeepLayoutTest, DryRunShowsOnlyTheChangedLines) {
  args.isDryRun = true;
  // A dry run leaves the live file alone, so updated() gives the text it was given; the change is
  // seen only in out.
  EXPECT_EQ(
      updated("a = 1\nb = 1\n", "; c\na = 1\n\nb = 1\n", "a = 2\nb = 1\n"),
      "; c\na = 1\n\nb = 1\n");
  EXPECT_EQ(out.str(),
            "--- cur.ini\n+++ cur.ini (updated)\n@@ -1,4 +1,4 @@\n ; c\n"
            "-a = 1\n+a = 2\n \n b = 1\n");
}

// Every section and every value of every key, in order, comments aside:
// what a written text must read back as.
std::string keysAndValues(inidoc::File& file) {
  std::string out;
  // shapeOf gives a key of several values one entry for each, so their number and order are
  // compared too.
  for (const testsupport::SectionShape& s : testsupport::shapeOf(file)) {
    out += "[" + base::quote(s.name) + "]\n";
    for (const testsupport::KeyShape& k : s.keys) {
      // Quoting keeps a line feed or an equals sign inside a name or value from making two
      // different documents look alike.
      out += base::quote(k.name) + "=" + base::quote(k.value) + "\n";
    }
  }
  return out;
}

// New defaults for a live text: its default section with some values
// changed, some lists made longer, some keys dropped and a few added, in
// the regenerating writer's layout; "" when that cannot write them.
class DefaultsMaker {
 public:
  // A fixed seed repeats the same choices, so a failing text can be produced again.
  explicit DefaultsMaker(unsigned seed) : random(seed) {}

  std::string from(const std::string& live, int changePercent) {
    auto file = inidoc::LoadSources({}, inidoc::SourceData{live});
    if (!file) return "";
    inidoc::Section& section = (*file)->Section("");
    for (inidoc::Key* key : section.Keys()) {
      // The draw runs from 0 to 99, so with changePercent 30 about three keys in ten go on to the
      // switch and the others are kept.
      if (below(100) >= changePercent) continue;
      // About a quarter of the chosen keys are dropped, a quarter get a further value and half get
      // a new one, written bare or backquoted with equal chance.
      switch (below(4)) {
        case 0:
          section.DeleteKey(key->name());
          break;
        case 1:
          (void)key->addShadow(value());
          break;
        default:
          key->SetValue(value());
          key->valueQuote = below(2) == 0 ? inidoc::ValueQuote::Bare
                                          : inidoc::ValueQuote::Backquoted;
      }
    }
    // Adds up to two keys. Some names may already be in the section, and #1 is also what a first
    // "-" key is called.
    for (int i = below(3); i > 0; --i) {
      const char* const names[] = {"n", "a", "ext", "x.y", "#1"};
      (void)section.NewKey(names[below(5)], value());
    }
    auto text =
        inidoc::writeToBuffer(**file, "", inidoc::Layout{.isAligned = false});
    return text ? *text : "";
  }

 private:
  // Gives 0 to n - 1; n must be at least 1, because the distribution needs a range that is not
  // empty.
  int below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  }
  std::string value() {
    // Besides a few plain ones, these are values that some way of writing them would change:
    // quotes, backquotes, line feeds, comment characters, ${H}, backslashes at the end, outer
    // spaces and the empty text.
    const char* const values[] = {
        "v",        "x y",       " sp ", "a;b",         "Off",   "\"q\"", "'s'",
        "a\nb",     "`bq`",      "${H}", "a$",          "C:\\",  "#h",    "",
        "\xC3\xA9", "x\xC2\xA0", "2",    "don't \"x\"", "a = b", "\\"};
    return values[below(static_cast<int>(std::size(values)))];
  }

  std::mt19937 random;
};

// For random live files and updates, the text written with -keep-layout
// reads back as exactly the document the update made, which is what the
// regenerating writer writes; and the same update again writes nothing.
TEST_F(KeepLayoutTest, KeptTextsReadBackAsTheUpdatedDocument) {
  testsupport::TextGenerator generator(20261218);
  DefaultsMaker maker(18);
  std::mt19937 random(7);
  constexpr int total = 20000;
  // The counter hides the fixture's method of the same name, so the loop below sets up the stores
  // and runs the update itself.
  int updated = 0, rewritten = 0;
  for (int i = 0; i < total; ++i) {
    const std::string liveText = generator.document();
    if (!inidoc::LoadSources({}, inidoc::SourceData{liveText})) continue;
    // The old defaults are the live file, or defaults that some of its
    // values were changed from.
    const std::string oldText =
        random() % 3 == 0 ? maker.from(liveText, 30) : liveText;
    // Made from the live text and not from oldText. When oldText was changed as well, the live
    // file differs from its own defaults, as it does after edits by hand.
    const std::string newText = maker.from(liveText, 50);
    if (newText.empty() || oldText.empty()) continue;
    args.isRemoveKeys = random() % 2 == 0;
    args.isPrettyFormat = random() % 2 == 0;
    SCOPED_TRACE("live " + base::quote(liveText) + "\nold " +
                 base::quote(oldText) + "\nnew " + base::quote(newText));

    fs = MemFs();
    fs.add(args.oldPath, oldText);
    fs.add(args.newPath, newText);
    // Gives the document the update should arrive at, worked out from the same three texts without
    // writing the live file; the written text is compared with it below.
    auto expected = runUpdate(fs, args, base::Bytes(liveText));
    if (!expected) continue;  // -remove-keys refuses new defaults
    live = MemLiveFiles();
    live.add(args.curPath, liveText);
    err.str("");
    const int status = runUpdateMode(fs, live, args, diag, out);
    if (status == 1) {
      // Only a value no form gives PHP stops the update.
      ASSERT_TRUE(err.str().ends_with(": no quoting gives PHP this value\n"))
          << err.str();
      continue;
    }
    ASSERT_EQ(status, 0) << err.str();
    // At this point the status is 0, so a message is counted as a file written anew. Such a text
    // must still pass the checks that follow.
    if (!err.str().empty()) ++rewritten;
    const std::string written = *live.text(args.curPath);
    auto reread = inidoc::LoadSources({}, inidoc::SourceData{written});
    ASSERT_TRUE(reread) << "written " << base::quote(written) << ": "
                        << reread.error().message;
    ASSERT_EQ(keysAndValues(**reread), keysAndValues(**expected))
        << "written " << base::quote(written);
    if (written != liveText) ++updated;

    // The second run starts from the text just written, with the same defaults and options, and
    // must find nothing left to do.
    live.events.clear();
    ASSERT_EQ(runUpdateMode(fs, live, args, diag, out), 0);
    ASSERT_EQ(live.events, (std::vector<std::string>{"open update cur.ini",
                                                     "unchanged cur.ini"}))
        << "written " << base::quote(written);
  }
  // Enough updates changed something, and nearly all kept the layout.
  EXPECT_GT(updated, total / 10);
  // For example, 5000 changed files allow at most 99 with a message. The check before it asks for
  // more than 2000 changed files out of 20000, so this limit cannot rest on a handful of updates.
  EXPECT_LT(rewritten, updated / 50);
}

}  // namespace
}  // namespace update
