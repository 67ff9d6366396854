#include "inidoc/key.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/file.h"
#include "support/document_test.h"

namespace inidoc {
namespace {

class KeyTest : public testsupport::DocumentTest {};

TEST_F(KeyTest, KeysKeepTheirAddressSectionAndComment) {
  load("[s]\n");
  Section& s = file->Section("s");
  std::vector<Key*> made;
  for (int i = 0; i < 20000; ++i) {
    made.push_back(s.NewKey("k" + std::to_string(i), "v").value());
  }
  EXPECT_EQ(s.Keys(), made);
  for (Key* key : made) ASSERT_EQ(&key->section(), &s) << key->name();

  // Comments set in any order, changed and cleared, stay with their keys.
  made[7]->SetComment("; seven");
  made[3]->SetComment("; three");
  made[19999]->SetComment("; last");
  made[5]->SetComment("; five");
  made[3]->SetComment("; three again");
  made[7]->SetComment("");
  const std::pair<int, const char*> expected[] = {
      {3, "; three again"}, {5, "; five"}, {7, ""}, {19999, "; last"}, {4, ""}};
  for (const auto& [i, comment] : expected) {
    EXPECT_EQ(made[static_cast<std::size_t>(i)]->Comment(), comment) << i;
  }
}

TEST_F(KeyTest, ShadowRules) {
  load("a=1\n- = n\n");
  Key* a = defaults().GetKey("a").value();
  EXPECT_FALSE(a->addShadow("1"));  // equal to its own value: ignored
  EXPECT_FALSE(a->addShadow("2"));
  EXPECT_FALSE(a->addShadow("2"));
  ASSERT_EQ(a->shadows().size(), 1u);
  EXPECT_TRUE(a->shadows()[0]->isShadow);
  EXPECT_EQ(a->ValueWithShadows(), (std::vector<std::string_view>{"1", "2"}));

  Status onShadow = a->shadows()[0]->addShadow("3");
  ASSERT_TRUE(onShadow);
  EXPECT_EQ(onShadow->message, "cannot add shadow to another shadow key");
  Status onAuto = defaults().GetKey("#1").value()->addShadow("3");
  ASSERT_TRUE(onAuto);
  EXPECT_EQ(onAuto->message,
            "cannot add shadow to auto-increment or boolean key");

  // The single-value API reads and changes the last value.
  EXPECT_EQ(a->value(), "2");
  a->SetValue("");
  EXPECT_EQ(a->ValueWithShadows(), std::vector<std::string_view>{"1"});
  EXPECT_EQ(a->values(), (std::vector<std::string_view>{"1", ""}));
}

}  // namespace
}  // namespace inidoc
