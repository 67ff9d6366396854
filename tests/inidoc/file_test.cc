/*
 * Checks how a loaded document hands out its sections and keys, and how changes made through them
 * show in it. The tests fill the document with load(), then compare addresses where the same
 * object must come back, name lists where order matters, and whole messages where a call must
 * fail.
 */
#include "inidoc/file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/reader.h"
#include "support/document_test.h"
#include "support/dump.h"

namespace inidoc {
namespace {

using testsupport::dump;

class FileTest : public testsupport::DocumentTest {};

TEST_F(FileTest, EmptyDocumentHasOnlyTheDefaultSection) {
  load("");
  Section& byEmpty = file->Section("");
  EXPECT_EQ(&byEmpty, &file->Section("DEFAULT"));
  EXPECT_EQ(byEmpty.name(), "DEFAULT");
  EXPECT_EQ(file->sectionList(), std::vector<std::string_view>{"DEFAULT"});
  EXPECT_EQ(file->options().KeyValueDelimiters, "=:");
}

TEST_F(FileTest, SectionIsMadeOnDemandAtTheEnd) {
  load("[a]\n");
  Section& made = file->Section("new");
  EXPECT_EQ(&made, &file->Section("new"));
  EXPECT_EQ(made.keyCount(), 0u);
  EXPECT_EQ(file->sectionList(),
            (std::vector<std::string_view>{"DEFAULT", "a", "new"}));
  EXPECT_EQ(&file->SectionWithIndex("a", 0), &file->Section("a"));
}

TEST_F(FileTest, SectionLookupErrors) {
  load("");
  auto missing = file->SectionsByName("nope\"");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "section \"nope\\\"\" does not exist");
  auto byEmpty = file->SectionsByName("");
  ASSERT_TRUE(byEmpty);
  EXPECT_EQ(byEmpty->front()->name(), "DEFAULT");

  // Creating is stricter than looking up: Section() and SectionsByName() take the empty name as
  // DEFAULT, but NewSection() refuses it.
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
  // The name is taken, so NewKey() gives back the same key with its value overwritten: a goes from
  // 1 to 3 and stays ahead of b.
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
  // A key that kept views of the caller's strings would now dump as "x"="y".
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
  // A lookup drops the last dotted part of the section name until it finds the key: a.b.c and a.b
  // lack k, so a answers. A failure names the last section searched, hence "a" for a.b. There is
  // no section x, so x.y names itself; .z has an empty parent name, which is DEFAULT.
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
  // DEFAULT and the five headers make six; reaching for the parent x through Section() would have
  // added a seventh.
  EXPECT_EQ(file->sectionList().size(), 6u);  // lookups made no sections
}

TEST_F(FileTest, KeyCreatesMissingKeysEmpty) {
  load("a=1\n");
  Key* made = defaults().Key("b");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->value(), "");
  EXPECT_EQ(defaults().Key("a")->value(), "1");
  // NewKey() reports an error for an empty name; Key() returns a bare pointer, so it answers with
  // null.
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
  // A name added again after its deletion becomes a new entry at the end, not back between a and
  // c.
  ASSERT_TRUE(s.NewKey("b", "new"));
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(s.GetKey("b").value()->value(), "new");
}

TEST_F(FileTest, SetValueAndKeysHashCopies) {
  load("a=1\nb=2\n");
  Section& s = defaults();
  Key* a = s.Keys()[0];
  a->SetValue("changed");
  auto hash = s.KeysHash();
  EXPECT_EQ(hash["a"], "changed");
  // KeysHash() gives a copy, so changing, removing and adding entries in this map must leave the
  // section as it was.
  hash["a"] = "x";
  hash.erase("b");
  hash["c"] = "3";
  EXPECT_EQ(s.KeysHash(), (std::unordered_map<std::string, std::string>{
                              {"a", "changed"}, {"b", "2"}}));
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace inidoc
