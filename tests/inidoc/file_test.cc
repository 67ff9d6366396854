#include "inidoc/file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/reader.h"
#include "support/dump.h"

namespace inidoc {
namespace {

using testsupport::dump;

class FileTest : public testing::Test {
 protected:
  void load(std::string text) {
    auto loaded = LoadSources({}, SourceData{std::move(text)});
    ASSERT_TRUE(loaded) << loaded.error().message;
    file = std::move(*loaded);
  }
  Section& defaults() { return file->Section(""); }
  std::vector<std::string> names(Section& section) {
    std::vector<std::string> out;
    for (Key* key : section.Keys()) out.emplace_back(key->name());
    return out;
  }

  std::unique_ptr<File> file;
};

TEST_F(FileTest, EmptyDocumentHasOnlyTheDefaultSection) {
  load("");
  Section& byEmpty = file->Section("");
  EXPECT_EQ(&byEmpty, &file->Section("DEFAULT"));
  EXPECT_EQ(byEmpty.name(), "DEFAULT");
  EXPECT_EQ(file->sectionList(), std::vector<std::string_view>{"DEFAULT"});
  EXPECT_EQ(file->sectionIndexes(), std::vector<int>{0});
  EXPECT_EQ(file->options().KeyValueDelimiters, "=:");
  EXPECT_EQ(file->options().ReaderBufferSize, 4096);
}

TEST_F(FileTest, SectionIsMadeOnDemandAtTheEnd) {
  load("[a]\n");
  Section& made = file->Section("new");
  EXPECT_EQ(&made, &file->Section("new"));
  EXPECT_EQ(made.keyCount(), 0u);
  EXPECT_EQ(file->sectionList(),
            (std::vector<std::string_view>{"DEFAULT", "a", "new"}));
  EXPECT_EQ(file->sectionIndexes(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(&file->SectionWithIndex("a", 0), &file->Section("a"));
  EXPECT_EQ(&file->SectionWithIndex("a", 5), &file->Section("a"));
}

TEST_F(FileTest, SectionLookupErrors) {
  load("");
  auto missing = file->SectionsByName("nope\"");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "section \"nope\\\"\" does not exist");
  auto byEmpty = file->SectionsByName("");
  ASSERT_TRUE(byEmpty);
  EXPECT_EQ(byEmpty->front()->name(), "DEFAULT");

  auto empty = file->NewSection("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "empty section name");
  // NewSection gives an existing section unchanged.
  load(";c\n[s]\nk=v\n");
  auto again = file->NewSection("s");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->Comment(), ";c");
  EXPECT_EQ((*again)->keyCount(), 1u);
}

TEST_F(FileTest, NewKeyReplacesInPlace) {
  load("");
  Section& s = defaults();
  auto a = s.NewKey("a", "1");
  auto b = s.NewKey("b", "2");
  auto again = s.NewKey("a", "3");
  ASSERT_TRUE(a && b && again);
  EXPECT_EQ(*a, *again);
  EXPECT_EQ((*a)->value(), "3");
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.KeysHash(), (std::unordered_map<std::string, std::string>{
                              {"a", "3"}, {"b", "2"}}));

  auto empty = s.NewKey("", "x");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "error creating new key: empty key name");

  auto boolean = s.NewBooleanKey("flag");
  ASSERT_TRUE(boolean);
  EXPECT_TRUE((*boolean)->isBooleanType);
  EXPECT_EQ((*boolean)->value(), "true");
}

TEST_F(FileTest, NewKeyCopiesItsText) {
  load("");
  std::string name = "n", value = "v";
  ASSERT_TRUE(defaults().NewKey(name, value));
  name[0] = 'x';
  value[0] = 'y';
  EXPECT_EQ(dump(*file), "[\"DEFAULT\"]\n\"n\"=\"v\"\n");
}

TEST_F(FileTest, GetKeyIsExactAndFallsBackToParents) {
  load("k=root\n[a]\nk=a\n[a.b]\n[a.b.c]\n[x.y]\n[.z]\n");
  struct Case {
    const char* section;
    const char* key;
    const char* result;  // the value, or the error message
  };
  const Case cases[] = {
      {"DEFAULT", "k", "root"},
      {"DEFAULT", "K",
       "error when getting key of section \"DEFAULT\": key \"K\" not exists"},
      {"a.b", "k", "a"},
      {"a.b.c", "k", "a"},
      {"a.b", "missing",
       "error when getting key of section \"a\": key \"missing\" not exists"},
      {"x.y", "k",
       "error when getting key of section \"x.y\": key \"k\" not exists"},
      {".z", "k", "root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.key);
    auto key = file->Section(c.section).GetKey(c.key);
    EXPECT_EQ(key ? std::string((*key)->value()) : key.error().message,
              c.result);
  }
  EXPECT_EQ(file->sectionList().size(), 6u);  // lookups made no sections
}

TEST_F(FileTest, KeyLookupsGiveWhatGetKeyGives) {
  load("k=root\nonly=root\n[a]\nk=a\nx=a\n[a.b]\nx=ab\n[.z]\nx=z\n");
  // Names to look up, as keys of another document; more than a batch.
  std::string text = "k=\nx=\nonly=\nnone=\nK=\n";
  for (int i = 0; i < 600; ++i) {
    text += (i % 2 ? "k" : "n") + std::to_string(i) + "=\n";
  }
  auto names = LoadSources({}, SourceData{text});
  ASSERT_TRUE(names);
  const std::vector<Key*> named = (*names)->Section("").Keys();
  ASSERT_TRUE(file->Section("a").NewKey("k599", "late"));
  for (const char* section : {"DEFAULT", "a", "a.b", ".z", "nowhere.b"}) {
    SCOPED_TRACE(section);
    Section& s = file->Section(section);
    KeyLookups lookups(s, named);
    for (Key* key : named) {
      auto one = s.GetKey(key->name());
      ASSERT_EQ(lookups.next(), one ? *one : nullptr) << key->name();
    }
  }
}

TEST_F(FileTest, KeyCreatesMissingKeysEmpty) {
  load("a=1\n");
  Key* made = defaults().Key("b");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->value(), "");
  EXPECT_EQ(defaults().Key("a")->value(), "1");
  EXPECT_EQ(defaults().Key(""), nullptr);
  EXPECT_EQ(names(defaults()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(FileTest, DeleteKeyKeepsTheOrderOfTheOthers) {
  load("a=1\nb=2\nc=3\n");
  Section& s = defaults();
  const std::vector<Key*> before = s.Keys();
  s.DeleteKey("absent");
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "c"}));
  s.DeleteKey("b");
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(s.GetKey("b"));
  EXPECT_EQ(s.KeysHash().count("b"), 0u);
  // The snapshot still holds the removed key, which is still readable.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[1]->value(), "2");
  ASSERT_TRUE(s.NewKey("b", "new"));
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(s.GetKey("b").value()->value(), "new");
}

// Deleted names leave marks in the index that later lookups, insertions and
// growth must step over.
TEST_F(FileTest, ManyDeletionsAndReinsertionsStayConsistent) {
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

TEST_F(FileTest, SetValueAndKeysHashCopies) {
  load("a=1\nb=2\n");
  Section& s = defaults();
  Key* a = s.Keys()[0];
  a->SetValue("changed");
  auto hash = s.KeysHash();
  EXPECT_EQ(hash["a"], "changed");
  hash["a"] = "x";
  hash.erase("b");
  hash["c"] = "3";
  EXPECT_EQ(s.KeysHash(), (std::unordered_map<std::string, std::string>{
                              {"a", "changed"}, {"b", "2"}}));
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b"}));
}

TEST_F(FileTest, KeysKeepTheirAddressSectionAndComment) {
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

TEST_F(FileTest, ShadowRules) {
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

  a->SetValue("");
  EXPECT_EQ(a->ValueWithShadows(), std::vector<std::string_view>{"2"});
}

}  // namespace
}  // namespace inidoc
