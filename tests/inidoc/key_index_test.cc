#include "inidoc/key_index.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/document_test.h"

namespace inidoc {
namespace {

class KeyIndexTest : public testsupport::DocumentTest {};

// Each length class of the hash (empty, up to 3, 4 to 16, longer) reads
// every byte it covers: names differing in one byte hash apart, and the
// same name always hashes alike.
TEST_F(KeyIndexTest, HashSeesEveryByteOfTheName) {
  std::set<std::uint64_t> hashes;
  std::size_t names = 0;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string base(length, 'a');
    hashes.insert(KeyIndex::hash(base));
    ++names;
    for (std::size_t i = 0; i < length; ++i) {
      std::string changed = base;
      changed[i] = 'b';
      hashes.insert(KeyIndex::hash(changed));
      ++names;
    }
  }
  EXPECT_EQ(hashes.size(), names);
  EXPECT_EQ(KeyIndex::hash("extension"),
            KeyIndex::hash(std::string("extension")));
}

// Deleted names leave marks in the index that later lookups, insertions and
// growth must step over.
TEST_F(KeyIndexTest, ManyDeletionsAndReinsertionsStayConsistent) {
  load("");
  Section& s = defaults();
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(s.NewKey("k" + std::to_string(i), std::to_string(i)));
  }
  for (int i = 0; i < 200; ++i) {
    if (i % 4 != 0) s.DeleteKey("k" + std::to_string(i));
  }
  for (int i = 0; i < 200; i += 4) expected.push_back("k" + std::to_string(i));
  EXPECT_EQ(names(s), expected);
  // Deleting after many deletions still removes the right entries.
  s.DeleteKey("k0");
  s.DeleteKey("k196");
  expected.erase(expected.begin());
  expected.pop_back();
  ASSERT_TRUE(s.NewKey("k1", "back"));
  expected.push_back("k1");
  EXPECT_EQ(names(s), expected);
  EXPECT_EQ(s.keyCount(), expected.size());
  EXPECT_EQ(s.KeysHash().size(), expected.size());
  for (const std::string& name : expected) {
    auto key = s.GetKey(name);
    ASSERT_TRUE(key) << name;
    EXPECT_EQ((*key)->name(), name);
  }
}

// A section grows its index by half at a time, so sizes that are no power
// of two must find every key, before and after each growth.
TEST_F(KeyIndexTest, EveryKeyIsFoundAcrossGrowths) {
  load("");
  Section& s = defaults();
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(s.NewKey("name" + std::to_string(i), std::to_string(i)));
    if (i % 997 != 0) continue;
    for (int j = 0; j <= i; ++j) {
      auto key = s.GetKey("name" + std::to_string(j));
      ASSERT_TRUE(key) << j;
      ASSERT_EQ((*key)->value(), std::to_string(j));
    }
  }
  EXPECT_FALSE(s.GetKey("name5000"));
}

}  // namespace
}  // namespace inidoc
