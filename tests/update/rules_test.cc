#include "update/rules.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/file.h"
#include "inidoc/writer.h"
#include "support/mem_fs.h"
#include "update/run.h"

namespace update {
namespace {

using testsupport::MemFs;

const std::string liveJournal = ".cur.ini.korv-journal";

// The default section as "name=value" items joined by "|", a comment shown
// as "name[comment]=value".
std::string dumpDefault(inidoc::File& file) {
  std::string out;
  for (inidoc::Key* key : file.Section("").Keys()) {
    if (!out.empty()) out += "|";
    out += key->name();
    if (!key->Comment().empty()) {
      out += "[";
      out += key->Comment();
      out += "]";
    }
    out += "=";
    out += key->value();
  }
  return out;
}

// A document whose default section holds the keys in order; a null value
// leaves that key out.
std::unique_ptr<inidoc::File> document(
    std::vector<std::pair<const char*, const char*>> keys) {
  auto file = std::make_unique<inidoc::File>(inidoc::LoadOptions{},
                                             std::vector<inidoc::DataSource>{});
  inidoc::Section& section = file->Section("");
  for (const auto& [name, value] : keys) {
    if (value != nullptr) (void)section.NewKey(name, value);
  }
  return file;
}

// One key k between two neighbours that all three files agree on, so each
// row shows where k ends up. In the live file k carries a comment.
struct Triple {
  std::unique_ptr<inidoc::File> old, cur, next;
};
Triple aroundK(const char* oldK, const char* curK, const char* newK) {
  Triple t{document({{"before", "1"}, {"k", oldK}, {"after", "2"}}),
           document({{"before", "1"}, {"k", curK}, {"after", "2"}}),
           document({{"before", "1"}, {"k", newK}, {"after", "2"}})};
  if (curK != nullptr) (*t.cur->Section("").GetKey("k"))->SetComment("; mine");
  return t;
}

// A, B and C stand for distinct non-empty values; nullptr for an absent key.
constexpr const char* A = "a";
constexpr const char* B = "b";
constexpr const char* C = "c";
constexpr const char* None = nullptr;

struct RuleCase {
  const char* name;
  const char *oldK, *curK, *newK;
  const char* want;  // the live default section afterwards
};

// Applies rule to each case's three documents around k.
void expectRule(void (*rule)(inidoc::File&, inidoc::File&, inidoc::File&),
                std::span<const RuleCase> cases) {
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Triple t = aroundK(c.oldK, c.curK, c.newK);
    rule(*t.old, *t.cur, *t.next);
    EXPECT_EQ(dumpDefault(*t.cur), c.want);
  }
}

TEST(UpdateRulesTest, CarryOver) {
  const RuleCase cases[] = {
      {"untouched takes new", A, A, B, "before=1|k[; mine]=b|after=2"},
      {"same new value", A, A, A, "before=1|k[; mine]=a|after=2"},
      {"empty new value never overwrites", A, A, "",
       "before=1|k[; mine]=a|after=2"},
      {"administrator's value stays", A, C, B, "before=1|k[; mine]=c|after=2"},
      {"deleted by administrator", A, None, B, "before=1|after=2"},
      {"already the new value", A, B, B, "before=1|k[; mine]=b|after=2"},
      {"new key is appended", None, None, B, "before=1|after=2|k=b"},
      {"empty new key is not added", None, None, "", "before=1|after=2"},
      {"empty live value without old key", None, "", B,
       "before=1|k[; mine]=b|after=2"},
      {"live value without old key stays", None, C, B,
       "before=1|k[; mine]=c|after=2"},
      {"empty old default comes back", "", None, B, "before=1|after=2|k=b"},
      {"empty old and live values", "", "", B, "before=1|k[; mine]=b|after=2"},
  };
  expectRule(checkAndModifyKeys, cases);
}

TEST(UpdateRulesTest, Removal) {
  const RuleCase cases[] = {
      {"untouched and gone", A, A, None, "before=1|after=2"},
      {"still in new defaults", A, A, B, "before=1|k[; mine]=a|after=2"},
      {"empty in new defaults counts as present", A, A, "",
       "before=1|k[; mine]=a|after=2"},
      {"administrator's value stays", A, C, None,
       "before=1|k[; mine]=c|after=2"},
      {"own key of the administrator stays", None, C, None,
       "before=1|k[; mine]=c|after=2"},
      {"empty own key is deleted", None, "", None, "before=1|after=2"},
      {"empty old and live values", "", "", None, "before=1|after=2"},
  };
  expectRule(checkAndRemoveKeys, cases);
}

TEST(UpdateRulesTest, RemovalWalksPastDeletedKeys) {
  // Consecutive deletions must not skip the key after a deleted one.
  auto old = document({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  auto cur = document({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "9"}});
  auto next = document({});
  checkAndRemoveKeys(*old, *cur, *next);
  EXPECT_EQ(dumpDefault(*cur), "d=9");
}

class UpdateTest : public ::testing::Test {
 protected:
  void givenFile(const std::string& path, std::string text) {
    fs.add(path, std::move(text));
  }
  void givenFiles(std::string oldText, std::string curText,
                  std::string newText) {
    givenFile("old.ini", std::move(oldText));
    givenFile("cur.ini", std::move(curText));
    givenFile("new.ini", std::move(newText));
  }
  auto update() { return runUpdate(fs, args); }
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
  base::arguments args{
      .oldPath = "old.ini", .curPath = "cur.ini", .newPath = "new.ini"};
};

TEST_F(UpdateTest, LoadsTheThreeFilesInOrder) {
  givenFiles("a = 1\n", "a = 1\n", "a = 2\n");
  EXPECT_EQ(updatedDefault(), "a=2");
  // The live file's journal, left by a save that did not finish, would
  // stand for it.
  EXPECT_EQ(fs.opened, (std::vector<std::string>{"old.ini", liveJournal,
                                                 "cur.ini", "new.ini"}));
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
       {"cur.ini", "new.ini"},
       nullptr,
       {"old.ini"},
       "open old.ini: No such file or directory"},
      {"missing live file",
       {"old.ini", "new.ini"},
       nullptr,
       {"old.ini", liveJournal, "cur.ini"},
       "open cur.ini: No such file or directory"},
      {"missing new defaults",
       {"old.ini", "cur.ini"},
       nullptr,
       {"old.ini", liveJournal, "cur.ini", "new.ini"},
       "open new.ini: No such file or directory"},
      {"unreadable new defaults",
       {"old.ini", "cur.ini", "new.ini"},
       "new.ini",
       {"old.ini", liveJournal, "cur.ini", "new.ini"},
       "read new.ini: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    for (const std::string& path : c.present) givenFile(path, "a = 1\n");
    if (c.failingRead != nullptr) fs.failRead(c.failingRead);
    auto cur = update();
    ASSERT_FALSE(cur);
    EXPECT_EQ(cur.error().message, c.message);
    EXPECT_EQ(fs.opened, c.opened);
  }
}

// Large regular files load at once, each on a thread of its own. The first
// failure in order is the one given, a file that may be a FIFO is opened
// only after the files before it loaded well, and nothing starts after a
// failure on the caller's thread.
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
       {Fifo, true},
       {Large, true},
       "old.ini",
       {liveJournal, "cur.ini", "new.ini"}},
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
      givenFile(path, file.isValid ? "a = 1\nb = 1\n" : "a = 1\nbad\n");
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
  EXPECT_EQ(fs.opened,
            (std::vector<std::string>{"old.ini", liveJournal, "cur.ini"}));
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

}  // namespace
}  // namespace update
