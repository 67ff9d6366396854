#include "inidoc/key_lookups.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/reader.h"
#include "support/document_test.h"

namespace inidoc {
namespace {

class KeyLookupsTest : public testsupport::DocumentTest {};

TEST_F(KeyLookupsTest, KeyLookupsGiveWhatGetKeyGives) {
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

// Enough names for several windows, each shared among threads; the sections
// searched are a parent and a child that falls back on it.
TEST_F(KeyLookupsTest, ParallelKeyLookupsGiveWhatGetKeyGives) {
  std::string doc = "[a]\n", names;
  for (int i = 0; i < 300000; ++i) {
    const std::string name = "k" + std::to_string(i);
    if (i % 3 == 0) doc += name + "=a\n";
    names += name + "=\n";
  }
  doc += "[a.b]\nk1=ab\nk3=ab\n";
  load(doc);
  auto named = LoadSources({}, SourceData{names});
  ASSERT_TRUE(named);
  const std::vector<Key*> keys = (*named)->Section("").Keys();
  // Far enough into the list for its blocks of one huge page each.
  ASSERT_EQ(&keys.back()->section(), &(*named)->Section(""));
  Section& parent = file->Section("a");
  Section& child = file->Section("a.b");
  ParallelKeyLookups lookups({&parent, &child}, keys);
  for (Key* key : keys) {
    lookups.advance();
    for (std::size_t s = 0; s < 2; ++s) {
      auto one = (s == 0 ? parent : child).GetKey(key->name());
      ASSERT_EQ(lookups.in(s), one ? *one : nullptr)
          << key->name() << " in section " << s;
    }
  }
}

}  // namespace
}  // namespace inidoc
