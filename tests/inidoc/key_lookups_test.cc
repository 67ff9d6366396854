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

}  // namespace
}  // namespace inidoc
