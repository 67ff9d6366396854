/*
 * Compares the default sections of an old and a live ini file held in memory, and checks both the
 * list of differences and the text made from it. A test first puts the two files into fs, then
 * runs the comparison, whose entries reportText joins with '|'. The file system also records the
 * opened paths in order, which shows where a failed load stopped. The tables of file cases swap in
 * a new MemFs for each case, so neither files nor recorded paths carry over.
 */
#include "check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mem_fs.h"

namespace opts {
namespace {

using testing::MemFs;

class CheckTest : public ::testing::Test {
 protected:
  void givenFiles(std::string oldText, std::string curText) {
    fs.add(args.oldPath, std::move(oldText));
    fs.add(args.curPath, std::move(curText));
  }
  // The report text of the differences found, "" when there are none.
  std::string check() { return reportText(runCheckAndReport(fs, args)); }

  MemFs fs;
  // No test adds new.ini, so a comparison that needed it would fail to load.
  arguments args{.oldPath = "old.ini", .curPath = "cur.ini",
                 .newPath = "new.ini"};
};

TEST_F(CheckTest, ListsChangedAndNewKeysThenMissingOnes) {
  // Only a is equal in both files; b changed, d is only in the live file and c only in the old
  // defaults.
  givenFiles("a = 1\nb = 2\nc = 3\n", "a = 1\nb = 5\nd = 7\n");
  const std::vector<keyDif> difs = runCheckAndReport(fs, args);
  // Fatal on a wrong size, because difs[2] is indexed below.
  ASSERT_EQ(difs.size(), 3u);
  EXPECT_EQ(reportText(difs),
            "key: b, default value: 2, current value: 5|"
            "key: d, default value: , current value: 7|"
            "key: c, default value: 3, current value: ");
  EXPECT_EQ(difs[2].key, "c");
  EXPECT_EQ(difs[2].defaultValue, "3");
  EXPECT_EQ(difs[2].currentValue, "");
  // The new defaults play no part, so their absence does not matter. The
  // live file's journal, left by a save that did not finish, would stand
  // for the live file.
  EXPECT_EQ(fs.opened, (std::vector<std::string>{
                           "old.ini", ".cur.ini.korv-journal", "cur.ini"}));
}

TEST_F(CheckTest, OrderFollowsTheFilesNotTheNames) {
  // The live file's keys come first in its own order, q, k, z, b, and the old file's leftover keys
  // follow in theirs, m, y. Sorting by name would start with b.
  givenFiles("z = 1\nm = 1\ny = 1\nq = 1\n", "q = 2\nk = 1\nz = 2\nb = 1\n");
  EXPECT_EQ(check(),
            "key: q, default value: 1, current value: 2|"
            "key: k, default value: , current value: 1|"
            "key: z, default value: 1, current value: 2|"
            "key: b, default value: , current value: 1|"
            "key: m, default value: 1, current value: |"
            "key: y, default value: 1, current value: ");
}

TEST_F(CheckTest, Differences) {
  struct Case {
    const char* name;
    const char* oldText;
    const char* curText;
    const char* want;
  };
  const Case cases[] = {
      {"identical default sections, other sections differ",
       "a = 1\n[s]\nx = 1\n", "a = 1\n[s]\nx = 2\ny = 3\n[t]\nz = 1\n", ""},
      {"only values count, not comments or positions",
       "; old note\na = 1\nb = 2\n", "b = 2 ; why\n; new note\na = 1\n", ""},
      {"exactly one difference has no separator", "a = 1\n", "a = 2\n",
       "key: a, default value: 1, current value: 2"},
      {"empty values on both sides", "gone =\n", "extra =\n",
       "key: extra, default value: , current value: |"
       "key: gone, default value: , current value: "},
      {"explicit DEFAULT header joins the keys before it", "a = 1\n",
       "[DEFAULT]\na = 1\nb = 1\n",
       "key: b, default value: , current value: 1"},
      {"names are case-sensitive", "Mode = 1\n", "mode = 1\n",
       "key: mode, default value: , current value: 1|"
       "key: Mode, default value: 1, current value: "},
      {"values go in unescaped", "a = x\n", "a = \"\"\"p|q\nr\"\"\"\n",
       "key: a, default value: x, current value: p|q\nr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    givenFiles(c.oldText, c.curText);
    EXPECT_EQ(check(), c.want);
  }
}

TEST_F(CheckTest, UnloadableFileGivesNoDifferences) {
  struct Case {
    const char* name;
    bool hasOld;
    const char* curText;  // nullptr: no live file
    std::vector<std::string> opened;
    const char* message;
  };
  // The first file that fails ends the load: without old.ini not even the journal is looked for.
  // In the last case a = 2 already differs from the old a = 1, yet the bad line after it leaves no
  // differences at all.
  const Case cases[] = {
      {"missing old defaults", false, "a = 1\n", {"old.ini"},
       "open old.ini: No such file or directory"},
      {"missing live file", true, nullptr,
       {"old.ini", ".cur.ini.korv-journal", "cur.ini"},
       "open cur.ini: No such file or directory"},
      {"syntax error in the live file", true, "a = 2\nnot a key\n",
       {"old.ini", ".cur.ini.korv-journal", "cur.ini"},
       "key-value delimiter not found: not a key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    if (c.hasOld) fs.add("old.ini", "a = 1\n");
    if (c.curText != nullptr) fs.add("cur.ini", c.curText);
    base::Status loadError;
    // An empty list alone looks the same as equal files; loadError tells the two apart.
    EXPECT_TRUE(runCheckAndReport(fs, args, &loadError).empty());
    ASSERT_TRUE(loadError);
    EXPECT_EQ(loadError->message, c.message);
    EXPECT_EQ(fs.opened, c.opened);
  }
}

TEST(ReportTextTest, JoinsEntriesExactlyAsStored) {
  EXPECT_EQ(reportText({}), "");
  EXPECT_EQ(reportText({{"k", "", ""}}),
            "key: k, default value: , current value: ");
  // Nothing is escaped or treated as a format: the '|' inside the first key looks like the
  // separator between entries, and %s comes out as it is.
  EXPECT_EQ(reportText({{"a|b", "%s", "x, y"}, {"c", "1", "2"}}),
            "key: a|b, default value: %s, current value: x, y|"
            "key: c, default value: 1, current value: 2");
}

}  // namespace
}  // namespace opts
