#include "inidoc/key.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/file.h"
#include "inidoc/reader.h"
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

// SetValues gives a key the other key's list: each value with its form, the
// i-th keeping the live key's i-th comment, and where it was read there.
TEST_F(KeyTest, SetValuesTakesTheListKeepingCommentsByPlace) {
  auto from = LoadSources(
      {}, SourceData{"a = 1\nx = 'one'\nx = \"two\"\nx = three\n", "new.ini"});
  ASSERT_TRUE(from);
  const Key& given = *(*from)->Section("").GetKey("x").value();
  load("; first\nx = a\n; second\nx = b\n");
  Key& x = *defaults().GetKey("x").value();
  EXPECT_FALSE(x.hasSameValues(given));
  x.SetValues(given);
  EXPECT_TRUE(x.hasSameValues(given));
  EXPECT_EQ(x.values(), (std::vector<std::string_view>{"one", "two", "three"}));
  const std::vector<const Key*> lines = x.occurrences();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->Comment(), "; first");
  EXPECT_EQ(lines[1]->Comment(), "; second");
  EXPECT_EQ(lines[2]->Comment(), "");
  EXPECT_EQ(lines[0]->valueQuote, ValueQuote::Single);
  EXPECT_EQ(lines[1]->valueQuote, ValueQuote::Double);
  EXPECT_EQ(lines[2]->valueQuote, ValueQuote::Bare);
  from->reset();  // where a value was read outlives its document
  EXPECT_EQ(lines[1]->whereRead().path, "new.ini");
  EXPECT_EQ(lines[1]->whereRead().line, 3);
  EXPECT_EQ(x.whereRead().line, 4);

  // A shorter list drops the values beyond it.
  auto one = LoadSources({}, SourceData{"x = z\n"});
  ASSERT_TRUE(one);
  x.SetValues(*(*one)->Section("").GetKey("x").value());
  EXPECT_EQ(x.values(), std::vector<std::string_view>{"z"});
  EXPECT_EQ(x.Comment(), "; first");
}

}  // namespace
}  // namespace inidoc
