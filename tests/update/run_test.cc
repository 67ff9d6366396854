#include "update/run.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "base/os_error.h"
#include "inidoc/file.h"
#include "inidoc/writer.h"
#include "support/dump.h"
#include "support/mem_fs.h"
#include "support/mem_live_files.h"
#include "support/writer_settings_saver.h"
#include "update/concurrent_load.h"

namespace update {
namespace {

using testsupport::dumpDefault;
using testsupport::MemFs;
using testsupport::MemLiveFiles;

class UpdateTest : public ::testing::Test {
 protected:
  // The live file (cur.ini) is handed over as bytes; the defaults are read
  // through fs.
  void givenFile(const std::string& path, std::string text) {
    if (path == args.curPath) {
      live = std::move(text);
    } else {
      fs.add(path, std::move(text));
    }
  }
  void givenFiles(std::string oldText, std::string curText,
                  std::string newText) {
    givenFile("old.ini", std::move(oldText));
    givenFile("cur.ini", std::move(curText));
    givenFile("new.ini", std::move(newText));
  }
  auto update() { return runUpdate(fs, args, base::Bytes(live)); }
  // The live default section after the update (as dumpDefault shows it), or
  // "error: " and the message.
  std::string updatedDefault() {
    auto cur = update();
    return cur ? dumpDefault(**cur) : "error: " + cur.error().message;
  }
  // The live file the update composes in the compact layout, or "error: "
  // and the error's line.
  std::string updatedText() {
    auto cur = update();
    if (!cur) return "error: " + base::errorLine(cur.error());
    auto text =
        inidoc::writeToBuffer(**cur, "", inidoc::Layout{.isAligned = false});
    return text ? *text : "error: " + base::errorLine(text.error());
  }

  MemFs fs;
  std::string live;
  base::arguments args{
      .oldPath = "old.ini", .curPath = "cur.ini", .newPath = "new.ini"};
};

TEST_F(UpdateTest, LoadsTheThreeFilesInOrder) {
  givenFiles("a = 1\n", "a = 1\n", "a = 2\n");
  EXPECT_EQ(updatedDefault(), "a=2");
  EXPECT_EQ(fs.opened, (std::vector<std::string>{"old.ini", "new.ini"}));
}

TEST_F(UpdateTest, FirstLoadErrorEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    const char* failingRead;  // present but its read fails
    std::vector<std::string> opened;
    const char* message;
  };
  const Case cases[] = {
      {"missing old defaults",
       {"new.ini"},
       nullptr,
       {"old.ini"},
       "open old.ini: No such file or directory"},
      {"missing new defaults",
       {"old.ini"},
       nullptr,
       {"old.ini", "new.ini"},
       "open new.ini: No such file or directory"},
      {"unreadable new defaults",
       {"old.ini", "new.ini"},
       "new.ini",
       {"old.ini", "new.ini"},
       "read new.ini: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    givenFile(args.curPath, "a = 1\n");
    for (const std::string& path : c.present) givenFile(path, "a = 1\n");
    if (c.failingRead != nullptr) fs.failRead(c.failingRead);
    auto cur = update();
    ASSERT_FALSE(cur);
    EXPECT_EQ(cur.error().message, c.message);
    EXPECT_EQ(fs.opened, c.opened);
  }
}

// Large regular files load at once, each on a thread of its own; the live
// file's bytes, already read, count as a regular file. The first failure in
// order is the one given, a file that may be a FIFO is opened only after the
// files before it loaded well, and nothing starts after a failure on the
// caller's thread.
TEST_F(UpdateTest, LargeFilesLoadTogetherAndTheFirstFailureWins) {
  enum Kind { Large, Small, Fifo };
  struct File {
    Kind kind;
    bool isValid;
  };
  struct Case {
    const char* name;
    File old, cur, next;
    const char* failing;  // the path of the error given, or "" for none
    std::vector<std::string> unopened;
  };
  const Case cases[] = {
      {"all large", {Large, true}, {Large, true}, {Large, true}, "", {}},
      {"a large file fails while others load",
       {Large, false},
       {Large, true},
       {Large, true},
       "old.ini",
       {}},
      {"later failures are dropped",
       {Large, false},
       {Small, true},
       {Large, false},
       "old.ini",
       {}},
      {"a FIFO waits for the files before it",
       {Large, false},
       {Large, true},
       {Fifo, true},
       "old.ini",
       {"new.ini"}},
      {"a failure on the caller's thread stops later loads",
       {Large, true},
       {Small, false},
       {Large, true},
       "cur.ini",
       {"new.ini"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    const std::pair<const char*, File> files[] = {
        {"old.ini", c.old}, {"cur.ini", c.cur}, {"new.ini", c.next}};
    for (const auto& [path, file] : files) {
      std::string text = file.isValid ? "a = 1\nb = 1\n" : "a = 1\nbad\n";
      // The live file's size is its bytes' own.
      if (file.kind == Large && path == args.curPath) {
        text += std::string(concurrentLoadSize, '\n');
      }
      givenFile(path, std::move(text));
      base::FileStatus status;
      status.isRegular = file.kind != Fifo;
      status.size = file.kind == Large ? std::uint64_t{1} << 30 : 16;
      fs.setStatus(path, status);
    }
    auto cur = update();
    if (*c.failing == '\0') {
      ASSERT_TRUE(cur) << cur.error().message;
      EXPECT_EQ(dumpDefault(**cur), "a=1|b=1");
    } else {
      ASSERT_FALSE(cur);
      EXPECT_EQ(cur.error().path, c.failing);
      EXPECT_EQ(cur.error().message, "key-value delimiter not found: bad\n");
    }
    for (const std::string& path : c.unopened) {
      EXPECT_EQ(std::count(fs.opened.begin(), fs.opened.end(), path), 0)
          << path;
    }
  }
}

TEST_F(UpdateTest, ParseErrorOfTheLiveFileComesBackAsItIs) {
  givenFiles("a = 1\n", "a = 1\n  justaword\n", "a = 2\n");
  auto cur = update();
  ASSERT_FALSE(cur);
  EXPECT_EQ(cur.error().kind, base::ErrorKind::ErrDelimiterNotFound);
  EXPECT_EQ(cur.error().message, "key-value delimiter not found: justaword\n");
  EXPECT_EQ(cur.error().path, "cur.ini");
  EXPECT_EQ(fs.opened, std::vector<std::string>{"old.ini"});
}

TEST_F(UpdateTest, OnlyTheDefaultSectionTakesPart) {
  givenFiles("a = 1\n[s]\nx = 1\ny = 1\n",
             "a = 1\n[DEFAULT]\nb = 1\n[s]\nx = 1\ny = 1\n",
             "a = 2\nb = 2\n[s]\nx = 2\nz = 2\n[t]\nw = 2\n");
  args.isRemoveKeys = true;
  auto cur = update();
  ASSERT_TRUE(cur) << cur.error().message;
  // b is the administrator's own key, so it stays; the header named
  // DEFAULT is the same section as the keys before any header.
  EXPECT_EQ(dumpDefault(**cur), "a=2|b=1");
  auto keys = (*cur)->Section("s").KeysHash();
  EXPECT_EQ(keys, (std::unordered_map<std::string, std::string>{{"x", "1"},
                                                                {"y", "1"}}));
  EXPECT_FALSE((*cur)->SectionsByName("t"));
}

TEST_F(UpdateTest, NewKeysFollowTheNewDefaultsOrderWithoutComments) {
  givenFiles("a = 1\n", "a = 1\n",
             "; third\nz = 3\na = 1\n; first\nm = 1\nb = 2\n");
  EXPECT_EQ(updatedDefault(), "a=1|z=3|m=1|b=2");
}

TEST_F(UpdateTest, KeyNamesDifferingInCaseAreDifferentKeys) {
  givenFiles("Mode = 1\n", "Mode = 1\n", "mode = 2\n");
  EXPECT_EQ(updatedDefault(), "Mode=1|mode=2");
}

TEST_F(UpdateTest, RemovalOnlyWithTheOption) {
  givenFiles("stale = 1\nkept = 1\n", "stale = 1\nkept = 1\n", "kept = 2\n");
  EXPECT_EQ(updatedDefault(), "stale=1|kept=2");
  args.isRemoveKeys = true;
  EXPECT_EQ(updatedDefault(), "kept=2");
}

TEST_F(UpdateTest, CarriedValuesKeepTheirQuotes) {
  givenFiles("quoted = \"a\"\nbare = \"b\"\n", "quoted = a\nbare = \"b\"\n",
             "quoted = \"Off\"\nbare = Off\nadded = 'x'\n");
  auto cur = update();
  ASSERT_TRUE(cur) << cur.error().message;
  EXPECT_EQ(dumpDefault(**cur), "quoted=Off|bare=Off|added=x");
  inidoc::Section& section = (*cur)->Section("");
  EXPECT_EQ(section.Key("quoted")->valueQuote, inidoc::ValueQuote::Double);
  EXPECT_EQ(section.Key("bare")->valueQuote, inidoc::ValueQuote::Bare);
  EXPECT_EQ(section.Key("added")->valueQuote, inidoc::ValueQuote::Single);
}

// A directive on several lines (extension, name[], any repeated name) is one
// key with a list of values; the rules compare and carry the whole list,
// each value with the comment of the live value at its place.
TEST_F(UpdateTest, RepeatedDirectivesCompareAndCarryWholeLists) {
  struct Case {
    const char* name;
    const char *oldText, *curText, *newText;
    bool isRemoveKeys;
    const char* want;  // the live file written in the compact layout
  };
  const Case cases[] = {
      {"untouched list takes the new list", "extension=a\nextension=b\n",
       "; priority=20\nextension=a\n; second\nextension=b\n",
       "extension=a\nextension=c\nextension=d\n", false,
       "; priority=20\nextension=a\n; second\nextension=c\nextension=d\n"},
      {"a shorter new list keeps the first comments",
       "extension=a\nextension=b\n",
       "; priority=20\nextension=a\nextension=b\n", "extension=c\n", false,
       "; priority=20\nextension=c\n"},
      {"an extra live value is the administrator's", "extension=a\n",
       "extension=a\nextension=mine\n", "extension=b\n", false,
       "extension=a\nextension=mine\n"},
      {"a live list in another order is the administrator's", "x[]=a\nx[]=b\n",
       "x[]=b\nx[]=a\n", "x[]=c\n", false, "x[]=b\nx[]=a\n"},
      {"equal values count one by one", "x[]=a\n", "x[]=a\nx[]=a\n", "x[]=b\n",
       false, "x[]=a\nx[]=a\n"},
      {"a new list is appended whole", "", "a=1\n",
       "; loads it\nextension=x\nextension=y\n", false,
       "a=1\nextension=x\nextension=y\n"},
      {"a list the administrator removed stays removed",
       "extension=a\nextension=b\n", "a=1\n", "extension=c\n", false, "a=1\n"},
      {"an untouched list the new defaults lack is removed",
       "a=1\nextension=a\nextension=b\n", "a=1\nextension=a\nextension=b\n",
       "a=1\n", true, "a=1\n"},
      {"a changed list the new defaults lack stays",
       "a=1\nextension=a\nextension=b\n", "a=1\nextension=b\n", "a=1\n", true,
       "a=1\nextension=b\n"},
      {"the same list again changes nothing", "extension=a\nextension=b\n",
       "extension=a\nextension=b\n", "extension=a\nextension=b\n", false,
       "extension=a\nextension=b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    givenFiles(c.oldText, c.curText, c.newText);
    args.isRemoveKeys = c.isRemoveKeys;
    EXPECT_EQ(updatedText(), c.want);
  }
}

// A key appended from the new defaults that was read from a "-" line is
// written "-" as the others are.
TEST_F(UpdateTest, AppendedAutoIncrementKeysAreWrittenAsDashes) {
  givenFiles("- = a\n", "- = a\n", "- = a\n- = second\n");
  EXPECT_EQ(updatedText(), "-=a\n-=second\n");
  fs = MemFs();
  givenFiles("", "a = 1\n", "- = first\n");
  EXPECT_EQ(updatedText(), "a=1\n-=first\n");
}

// A carried value that no form gives PHP as this reader reads it is refused
// when the text is composed, naming where the value was read.
TEST_F(UpdateTest, AValueWithoutASafeFormIsRefusedWhereItWasRead) {
  givenFiles("a = 1\n", "a = 1\n", "a = 1\nbanner = `say \"don't\"`\n");
  EXPECT_EQ(updatedText(),
            "error: new.ini:2: banner: no quoting gives PHP this value");
}

// What the update did comes in the live file's order, a removed key at its
// place, then the added keys in the new defaults' order, then the keys it
// did not add because they are new in another section.
TEST_F(UpdateTest, DecisionsComeInTheOrderAnOperatorReadsThem) {
  givenFiles("a = 1\nb = 1\nc = 1\nd = 1\n[s]\nx = 1\n",
             "a = 1\nb = 1\nc = 9\nd = 1\n[s]\nx = 1\n",
             "z = 1\nd = 2\nc = 2\na = 1\ny = 1\n[s]\nx = 1\nw = 1\n"
             "[t]\nv = 1\n");
  args.isRemoveKeys = true;
  std::vector<Decision> decisions;
  auto cur = runUpdate(fs, args, base::Bytes(live), &decisions);
  ASSERT_TRUE(cur) << cur.error().message;
  std::vector<std::string> seen;
  for (const Decision& d : decisions) {
    seen.push_back(std::to_string(static_cast<int>(d.kind)) + " " + d.section +
                   (d.section.empty() ? "" : " ") + d.key);
  }
  // Set 0, Kept 1, Added 2, Removed 3, NotAdded 4.
  EXPECT_EQ(seen, (std::vector<std::string>{"3 b", "1 c", "0 d", "2 z", "2 y",
                                            "4 s w", "4 t v"}));
}

TEST_F(UpdateTest, RemovalRefusesNewDefaultsWithoutKeys) {
  givenFile("old.ini", "a = 1\nb = 2\n");
  givenFile("cur.ini", "a = 1\nb = 2\n");
  for (const char* empty : {"", "; truncated download\n", "[s]\nx = 1\n"}) {
    SCOPED_TRACE(empty);
    givenFile("new.ini", empty);
    args.isRemoveKeys = true;
    auto refused = update();
    ASSERT_FALSE(refused);
    EXPECT_EQ(base::errorLine(refused.error()),
              "new.ini: the new defaults have no key in their default "
              "section; -remove-keys would remove every untouched key, so "
              "nothing is changed");
    // Without -remove-keys there is nothing to lose.
    args.isRemoveKeys = false;
    EXPECT_EQ(updatedDefault(), "a=1|b=2");
  }
}

// Update mode's run loop, on live files held in memory.
class UpdateModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.add(args.oldPath, "a = 1\nb = 1\n");
    fs.add(args.newPath, "a = 2\nb = 1\n");
    live.add(args.curPath, "a = 1\nb = 1\n");
  }
  int run() { return runUpdateMode(fs, live, args, diag, out); }
  std::string liveText() { return live.text(args.curPath).value_or("(none)"); }

  testsupport::WriterSettingsSaver writerSettings;
  MemFs fs;
  MemLiveFiles live;
  std::ostringstream err, out;
  base::Diagnostics diag{err, false};
  base::arguments args{
      .oldPath = "old.ini", .curPath = "cur.ini", .newPath = "new.ini"};
};

TEST_F(UpdateModeTest, SavesTheUpdateSilently) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(liveText(), "a=2\nb=1\n");
  EXPECT_EQ(live.events,
            (std::vector<std::string>{"open update cur.ini", "save cur.ini"}));
  EXPECT_EQ(err.str() + out.str(), "");

  // Run again: nothing left to change, nothing written.
  live.events.clear();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(live.events, (std::vector<std::string>{"open update cur.ini",
                                                   "unchanged cur.ini"}));
}

TEST_F(UpdateModeTest, AnotherWritersChangeStartsTheUpdateAgainFromItsBytes) {
  int saves = 0;
  live.beforeSave = [&](MemLiveFiles& files, const std::string& path) {
    if (saves++ == 0) files.add(path, "a = 1\nb = 7\n");
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(liveText(), "a=2\nb=7\n");
  EXPECT_EQ(live.events,
            (std::vector<std::string>{"open update cur.ini",
                                      "open update cur.ini", "save cur.ini"}));
  EXPECT_EQ(err.str(), "");
}

// What -verbose prints comes from the attempt that was saved: the first one
// decided on bytes that another writer replaced.
TEST_F(UpdateModeTest, VerboseSaysOnlyWhatTheSavedAttemptDecided) {
  args.isVerbose = true;
  int saves = 0;
  live.beforeSave = [&](MemLiveFiles& files, const std::string& path) {
    if (saves++ == 0) files.add(path, "a = 3\nb = 1\n");
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(liveText(), "a=3\nb=1\n");
  EXPECT_EQ(out.str(), "kept a: 3 (the default changed from 1 to 2)\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(UpdateModeTest, AFileThatKeepsChangingStopsTheUpdate) {
  args.isVerbose = true;  // says nothing: nothing was done
  int version = 0;
  live.beforeSave = [&](MemLiveFiles& files, const std::string& path) {
    files.add(path, "a = 1\nb = " + std::to_string(100 + ++version) + "\n");
  };
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(err.str(),
            "korv-php-opts: cur.ini kept changing while it was updated; "
            "nothing was written\n");
  EXPECT_EQ(
      std::count(live.events.begin(), live.events.end(), "open update cur.ini"),
      updateRestarts + 1);
  EXPECT_EQ(std::count(live.events.begin(), live.events.end(), "save cur.ini"),
            0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(UpdateModeTest, FailuresStopWithOneLine) {
  struct Case {
    const char* name;
    bool isOpenFailing;
    std::string line;
  };
  const Case cases[] = {
      {"the live file vanished", true,
       "korv-php-opts: open cur.ini: No such file or directory\n"},
      {"the save failed", false,
       "korv-php-opts: write cur.ini: No space left on device; the next run "
       "restores cur.ini from .cur.ini.korv-journal\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    live = MemLiveFiles();
    err.str("");
    if (c.isOpenFailing) {
      live.failOpen(args.curPath, base::osError("open", "cur.ini", ENOENT));
    } else {
      live.add(args.curPath, "a = 1\n");
      base::Error error = base::osError("write", "cur.ini", ENOSPC);
      error.message +=
          "; the next run restores cur.ini from "
          ".cur.ini.korv-journal";
      live.failSave(args.curPath, error);
    }
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(err.str(), c.line);
  }
}

TEST_F(UpdateModeTest, DryRunOnlyReadsAndShowsTheChange) {
  args.isDryRun = true;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out.str(),
            "--- cur.ini\n+++ cur.ini (updated)\n@@ -1,2 +1,2 @@\n-a = 1\n"
            "-b = 1\n+a=2\n+b=1\n");
  EXPECT_EQ(live.events, std::vector<std::string>{"open read cur.ini"});
  EXPECT_EQ(liveText(), "a = 1\nb = 1\n");
}

}  // namespace
}  // namespace update
