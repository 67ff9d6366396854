#include "update/rules.h"

#include <string_view>
#include <vector>

#include "inidoc/key_lookups.h"

namespace update {
namespace {

// How many values a key holds; a missing key holds none.
std::size_t countOf(const inidoc::Key* key) {
  return key != nullptr ? 1 + key->shadows().size() : 0;
}

// The last value; a missing key counts as having the empty value.
std::string_view valueOf(const inidoc::Key* key) {
  return key != nullptr ? key->value() : std::string_view();
}

// No value and one empty value are the same, as a missing key and an empty
// one are for a single value.
bool isEmpty(const inidoc::Key* key) {
  return countOf(key) <= 1 && valueOf(key).empty();
}

bool sameValues(const inidoc::Key* a, const inidoc::Key* b) {
  if (a != nullptr && b != nullptr) return a->hasSameValues(*b);
  return isEmpty(a) && isEmpty(b);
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
    if (newKey != nullptr) continue;
    if (!sameValues(key, oldKey)) continue;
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
    if (!sameValues(oldKey, curKey)) continue;  // administrator's
    if (isEmpty(newKey) || sameValues(newKey, curKey)) continue;
    inidoc::Key* carried = curKey;
    if (carried == nullptr) {
      carried = curSection.NewKey(newKey->name(), "").value();  // a name
      // Written "-" as in the new defaults, where the section numbers it
      // the same.
      carried->isAutoIncrement = newKey->isAutoIncrement;
    }
    // Each value keeps the form it was read in, so PHP reads it alike.
    carried->SetValues(*newKey);
  }
}

}  // namespace update
