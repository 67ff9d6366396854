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
#include "support/dump.h"
#include "update/decisions.h"

namespace update {
namespace {

using testsupport::dumpDefault;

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
  const char* want;          // the live default section afterwards
  const char* decided = "";  // what the rule says it did with k
};

std::string joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text += ",";
    text += value;
  }
  return text;
}

// A decision in short: "set k a->b", "kept k c (a->b)", "added k b" or
// "removed k a"; the place of a key the live file had as "@N".
std::string shortly(const Decision& d) {
  static const char* const kinds[] = {"set", "kept", "added", "removed",
                                      "not added"};
  std::string text = kinds[static_cast<int>(d.kind)] + (" " + d.key);
  if (d.position != Decision::npos) text += "@" + std::to_string(d.position);
  switch (d.kind) {
    case Decision::Kind::Set:
      return text + " " + joined(d.before) + "->" + joined(d.after);
    case Decision::Kind::Kept:
      return text + " " + joined(d.before) + " (" + joined(d.oldDefault) +
             "->" + joined(d.newDefault) + ")";
    case Decision::Kind::Added:
    case Decision::Kind::NotAdded:
      return text + " " + joined(d.after);
    case Decision::Kind::Removed:
      return text + " " + joined(d.before);
  }
  return text;
}

using Rule = void (*)(inidoc::File&, inidoc::File&, inidoc::File&,
                      std::vector<Decision>*);

// Applies rule to each case's three documents around k.
void expectRule(Rule rule, std::span<const RuleCase> cases) {
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Triple t = aroundK(c.oldK, c.curK, c.newK);
    std::vector<Decision> decisions;
    rule(*t.old, *t.cur, *t.next, &decisions);
    EXPECT_EQ(dumpDefault(*t.cur), c.want);
    std::string decided;
    for (const Decision& d : decisions) {
      if (!decided.empty()) decided += "|";
      decided += shortly(d);
    }
    EXPECT_EQ(decided, c.decided);
  }
}

TEST(UpdateRulesTest, CarryOver) {
  const RuleCase cases[] = {
      {"untouched takes new", A, A, B, "before=1|k[; mine]=b|after=2",
       "set k@1 a->b"},
      {"same new value", A, A, A, "before=1|k[; mine]=a|after=2"},
      {"empty new value never overwrites", A, A, "",
       "before=1|k[; mine]=a|after=2"},
      {"administrator's value stays", A, C, B, "before=1|k[; mine]=c|after=2",
       "kept k@1 c (a->b)"},
      {"administrator's value, default unchanged", A, C, A,
       "before=1|k[; mine]=c|after=2"},
      {"deleted by administrator", A, None, B, "before=1|after=2",
       "kept k  (a->b)"},
      {"already the new value", A, B, B, "before=1|k[; mine]=b|after=2",
       "kept k@1 b (a->b)"},
      {"new key is appended", None, None, B, "before=1|after=2|k=b",
       "added k b"},
      {"empty new key is not added", None, None, "", "before=1|after=2"},
      {"empty live value without old key", None, "", B,
       "before=1|k[; mine]=b|after=2", "set k@1 ->b"},
      {"live value without old key stays", None, C, B,
       "before=1|k[; mine]=c|after=2", "kept k@1 c (->b)"},
      {"empty old default comes back", "", None, B, "before=1|after=2|k=b",
       "added k b"},
      {"empty old and live values", "", "", B, "before=1|k[; mine]=b|after=2",
       "set k@1 ->b"},
  };
  expectRule(checkAndModifyKeys, cases);
}

TEST(UpdateRulesTest, Removal) {
  const RuleCase cases[] = {
      {"untouched and gone", A, A, None, "before=1|after=2", "removed k@1 a"},
      {"still in new defaults", A, A, B, "before=1|k[; mine]=a|after=2"},
      {"empty in new defaults counts as present", A, A, "",
       "before=1|k[; mine]=a|after=2"},
      {"administrator's value stays", A, C, None,
       "before=1|k[; mine]=c|after=2"},
      {"own key of the administrator stays", None, C, None,
       "before=1|k[; mine]=c|after=2"},
      {"empty own key is deleted", None, "", None, "before=1|after=2",
       "removed k@1 "},
      {"empty old and live values", "", "", None, "before=1|after=2",
       "removed k@1 "},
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

}  // namespace
}  // namespace update
