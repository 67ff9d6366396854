#include "inidoc/name_set.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace inidoc {
namespace {

TEST(NameSetTest, NumbersNamesInTheOrderAdded) {
  NameSet set;
  EXPECT_EQ(set.find("a"), NameSet::npos);
  EXPECT_EQ(set.add("a"), 0u);
  EXPECT_EQ(set.add("b"), 1u);
  EXPECT_EQ(set.add("a"), 0u);  // already there
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.find("b"), 1u);
  EXPECT_EQ(set.find("A"), NameSet::npos);
  EXPECT_EQ(set.find(""), NameSet::npos);
}

// Growing keeps every number, and names that are not there stay out, also
// those that differ from a name in the set by one byte.
TEST(NameSetTest, ManyNamesKeepTheirNumbers) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("k" + std::to_string(i));
  NameSet set;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(set.add(names[i]), i);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(set.find(names[i]), i);
    ASSERT_EQ(set.find(names[i] + "x"), NameSet::npos);
  }
}

}  // namespace
}  // namespace inidoc
