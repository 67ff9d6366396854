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

}  // namespace
}  // namespace update
