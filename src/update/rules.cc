#include "update/rules.h"

#include <string_view>
#include <vector>

#include "inidoc/key_lookups.h"

namespace update {
namespace {

// A key's value; a missing key counts as having the empty value.
std::string_view valueOf(const inidoc::Key* key) {
  return key != nullptr ? key->value() : std::string_view();
}

}  // namespace

void checkAndRemoveKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults) {
  inidoc::Section& oldSection = oldDefaults.Section("");
  inidoc::Section& curSection = cur.Section("");
  inidoc::Section& newSection = newDefaults.Section("");
  // Keys() is a snapshot, so deleting during the walk skips nothing.
  const std::vector<inidoc::Key*> keys = curSection.Keys();
  inidoc::KeyLookups inOld(oldSection, keys), inNew(newSection, keys);
  for (inidoc::Key* key : keys) {
    const inidoc::Key* oldKey = inOld.next();
    const inidoc::Key* newKey = inNew.next();
    if (key->value() != valueOf(oldKey)) continue;
    if (newKey != nullptr) continue;
    curSection.DeleteKey(key->name());
  }
}

void checkAndModifyKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults) {
  inidoc::Section& oldSection = oldDefaults.Section("");
  inidoc::Section& curSection = cur.Section("");
  inidoc::Section& newSection = newDefaults.Section("");
  const std::vector<inidoc::Key*> keys = newSection.Keys();
  // Names are unique in a section, so a key added below never answers a
  // lookup of a later name, whenever that is made.
  inidoc::KeyLookups inCur(curSection, keys), inOld(oldSection, keys);
  for (const inidoc::Key* newKey : keys) {
    inidoc::Key* curKey = inCur.next();
    const inidoc::Key* oldKey = inOld.next();
    const std::string_view newValue = newKey->value();
    const std::string_view curValue = valueOf(curKey);
    if (valueOf(oldKey) != curValue) continue;  // administrator's
    if (newValue.empty() || newValue == curValue) continue;
    inidoc::Key* carried =
        curKey != nullptr
            ? curKey
            : curSection.NewKey(newKey->name(), newValue).value();  // a name
    if (curKey != nullptr) carried->SetValue(newValue);
    // The value keeps the quotes it was read with, so PHP reads it alike.
    carried->valueQuote = newKey->valueQuote;
  }
}

}  // namespace update
