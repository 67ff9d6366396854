/*
 * Compares the old defaults with the live settings and checks both the list of differences and the
 * text made from it. CheckTest puts the defaults in an in-memory filesystem and the current
 * settings in a separate in-memory store, runs runCheckAndReport over them and, in most tests,
 * passes the result to reportText. The ReportTextTest cases call reportText directly with
 * hand-made differences to pin down how it shortens a long list. The limit covers the whole
 * message, including a "Configs differ: " prefix that reportText does not itself write.
 */
#include "report/check.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "livefile/save.h"
#include "reporting/event.h"
#include "support/mem_fs.h"
#include "support/mem_live_files.h"

namespace report {
namespace {

// The event's limit, as report mode passes it.
constexpr std::size_t limit = reporting::maxMessageLength;

using testsupport::MemFs;
using testsupport::MemLiveFiles;

class CheckTest : public ::testing::Test {
 protected:
  // The two texts go to different stores: the defaults are read through fs and the current file
  // through live. Nothing is ever added for newPath.
  void givenFiles(std::string oldText, std::string curText) {
    fs.add(args.oldPath, std::move(oldText));
    live.add(args.curPath, std::move(curText));
  }
  // A failed run is recorded as a test failure with its message, then gives an empty list, so the
  // caller can go on without touching a missing value.
  std::vector<keyDif> differences() {
    auto difs = runCheckAndReport(fs, live, args, diag);
    EXPECT_TRUE(difs) << difs.error().message;
    return difs ? *difs : std::vector<keyDif>();
  }
  // The report text of the differences found, "" when there are none.
  std::string check() { return reportText(differences(), limit); }

  MemFs fs;
  MemLiveFiles live;
  std::ostringstream err;
  // Holds on to err, so err has to be declared before it.
  base::Diagnostics diag{err, true};
  base::arguments args{
      .oldPath = "old.ini", .curPath = "cur.ini", .newPath = "new.ini"};
};

TEST_F(CheckTest, ListsChangedAndNewKeysThenMissingOnes) {
  // One key of each kind: a is equal and left out, b changed, d is only in the current file and c
  // only in the defaults. The missing key comes last although c stands before d by name.
  givenFiles("a = 1\nb = 2\nc = 3\n", "a = 1\nb = 5\nd = 7\n");
  const std::vector<keyDif> difs = differences();
  ASSERT_EQ(difs.size(), 3u);
  EXPECT_EQ(reportText(difs, limit),
            "key: b, default value: 2, current value: 5|"
            "key: d, default value: , current value: 7|"
            "key: c, default value: 3, current value: ");
  EXPECT_EQ(difs[2].key, "c");
  EXPECT_EQ(difs[2].defaultValue, "3");
  EXPECT_EQ(difs[2].currentValue, "");
  // Which side lacks the key, as an empty value cannot tell.
  EXPECT_FALSE(difs[1].isInDefaults);
  EXPECT_TRUE(difs[1].isInCurrent);
  EXPECT_TRUE(difs[2].isInDefaults);
  EXPECT_FALSE(difs[2].isInCurrent);
  // The new defaults play no part, so their absence does not matter; the
  // live file is only read.
  EXPECT_EQ(fs.opened, std::vector<std::string>{"old.ini"});
  EXPECT_EQ(live.events, std::vector<std::string>{"open read cur.ini"});
  EXPECT_EQ(err.str(), "");
}

TEST_F(CheckTest, OrderFollowsTheFilesNotTheNames) {
  // The current file sets the order first, giving q, k, z and b. The keys it lacks follow in the
  // order of the defaults, giving m and then y. Sorting by name would start with b.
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
  // Only the default section is compared, key by key. A repeated key counts as one list whose
  // values and order both matter, and the report joins the values with a comma and a space. An
  // empty value still takes its place, so x[]=a followed by x[]= shows as "a, ".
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
      {"a repeated directive compares as a whole list",
       "extension=a\nextension=b\n", "; priority\nextension=a\nextension=b\n",
       ""},
      {"a list differs by a value, and shows joined by commas",
       "extension=a\nextension=b\n", "extension=a\n",
       "key: extension, default value: a, b, current value: a"},
      {"a list differs by its order", "x[]=a\nx[]=b\n", "x[]=b\nx[]=a\n",
       "key: x[], default value: a, b, current value: b, a"},
      {"a list missing from the live file", "x[]=a\nx[]=\n", "",
       "key: x[], default value: a, , current value: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    givenFiles(c.oldText, c.curText);
    EXPECT_EQ(check(), c.want);
  }
}

// The defaults are loaded before the live file, so old.ini is the one file opened through fs in
// each case, even when the live file is what fails. The live file does not show up in opened,
// since it is read through the other store.
TEST_F(CheckTest, UnloadableFileIsTheLoadError) {
  struct Case {
    const char* name;
    bool hasOld;
    const char* curText;  // nullptr: no live file
    std::vector<std::string> opened;
    const char* message;
  };
  const Case cases[] = {
      {"missing old defaults",
       false,
       "a = 1\n",
       {"old.ini"},
       "open old.ini: No such file or directory"},
      {"missing live file",
       true,
       nullptr,
       {"old.ini"},
       "open cur.ini: No such file or directory"},
      {"syntax error in the live file",
       true,
       "a = 2\nnot a key\n",
       {"old.ini"},
       "key-value delimiter not found: not a key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    // Both stores start afresh, or the live file of the case before would still be there when a
    // case wants none.
    live = MemLiveFiles();
    if (c.hasOld) fs.add("old.ini", "a = 1\n");
    if (c.curText != nullptr) live.add("cur.ini", c.curText);
    auto difs = runCheckAndReport(fs, live, args, diag);
    ASSERT_FALSE(difs);
    EXPECT_EQ(difs.error().message, c.message);
    EXPECT_EQ(fs.opened, c.opened);
  }
}

TEST(ReportTextTest, JoinsEntriesExactlyAsStored) {
  EXPECT_EQ(reportText({}, limit), "");
  EXPECT_EQ(reportText({{"k", "", ""}}, limit),
            "key: k, default value: , current value: ");
  // Nothing is escaped: a bar inside a key looks just like the separator, and "%s" is not treated
  // as a format.
  EXPECT_EQ(reportText({{"a|b", "%s", "x, y"}, {"c", "1", "2"}}, limit),
            "key: a|b, default value: %s, current value: x, y|"
            "key: c, default value: 1, current value: 2");
}

// "key: b, default value: 2, current value: 5" is 42 characters, the one
// of c 41, "Configs differ: " 16 and "|… and 1 more" 13.
TEST(ReportTextTest, KeepsTheFirstWholeEntriesThatFit) {
  const keyDif b{"b", "2", "5"}, c{"c", "3", ""};
  const std::string bText = "key: b, default value: 2, current value: 5";
  const std::string cText = "key: c, default value: 3, current value: ";
  struct Case {
    const char* name;
    std::vector<keyDif> difs;
    std::size_t maxMessage;
    std::string want;
  };
  // The first case needs 16 + 42 + 1 + 41 = 100 characters. At 99 the second entry gives way to
  // the marker, and 16 + 42 + 13 = 71 is the least that keeps the first entry. At 70 that entry
  // goes as well, and the marker stands alone without a leading bar. Lengths count characters, not
  // bytes, so a two-byte letter still fits in 100. The list ends at the first entry that does not
  // fit, even if a shorter one follows, so the marker's count covers everything after the cut.
  const Case cases[] = {
      {"all fit exactly", {b, c}, 16 + 42 + 1 + 41, bText + "|" + cText},
      {"one character short", {b, c}, 99, bText + "|\xE2\x80\xA6 and 1 more"},
      {"room for the first and the marker",
       {b, c},
       71,
       bText + "|\xE2\x80\xA6 and 1 more"},
      {"no room for the marker after the first",
       {b, c},
       70,
       "\xE2\x80\xA6 and 2 more"},
      {"a UTF-8 character counts once",
       {{"b", "\xC3\xA9", "5"}, c},
       100,
       "key: b, default value: \xC3\xA9, current value: 5|" + cText},
      {"an invalid byte counts once",
       {{"b", "\xE9", "5"}, c},
       100,
       "key: b, default value: \xE9, current value: 5|" + cText},
      {"a huge first entry leaves only the marker",
       {{"k", std::string(10 << 20, 'x'), ""}, b},
       8192,
       "\xE2\x80\xA6 and 2 more"},
      {"a huge entry later ends the list there",
       {b, {"k", std::string(10 << 20, 'x'), ""}, c},
       8192,
       bText + "|\xE2\x80\xA6 and 2 more"},
      // Ten entries: the marker's count takes two digits.
      {"count in decimal", std::vector<keyDif>(11, b), 16 + 42 + 14,
       bText + "|\xE2\x80\xA6 and 10 more"},
      {"two-digit count needs its room", std::vector<keyDif>(11, b),
       16 + 42 + 13, "\xE2\x80\xA6 and 11 more"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reportText(row.difs, row.maxMessage), row.want);
  }
}

// Entries of 48 characters: 166 of them and "|… and 99834 more" make 8166
// characters; a 167th would make 8198 even without the marker.
TEST(ReportTextTest, HugeDriftFitsSentrysMessageLimit) {
  std::vector<keyDif> difs;
  for (int i = 0; i < 100000; ++i) {
    // Holds "k", six digits and the closing null, exactly eight bytes for numbers up to 999999.
    char key[8];
    std::snprintf(key, sizeof key, "k%06d", i);
    difs.push_back({key, "1", "2"});
  }
  const std::string text = reportText(difs, limit);
  std::string want;
  // 166 entries of 48 characters and 165 bars make 8133. The prefix adds 16 and the marker 17,
  // which gives 8166. The marker counts the other 100000 - 166 = 99834 entries.
  for (int i = 0; i < 166; ++i) {
    if (i != 0) want += '|';
    want += "key: " + difs[i].key + ", default value: 1, current value: 2";
  }
  want += "|\xE2\x80\xA6 and 99834 more";
  EXPECT_EQ(text, want);
  // The prefix is added here because the limit applies to the message as sent, while reportText
  // returns only the part after it.
  EXPECT_EQ(base::runeCount("Configs differ: " + text), 8166u);
  EXPECT_EQ(reporting::maxMessageLength, 8192u);
}

}  // namespace
}  // namespace report
