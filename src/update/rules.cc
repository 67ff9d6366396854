#include "update/rules.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/huge_pages.h"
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

std::vector<std::string> valuesOf(const inidoc::Key* key) {
  std::vector<std::string> values;
  if (key == nullptr) return values;
  for (std::string_view value : key->values()) values.emplace_back(value);
  return values;
}

// The keys' places in the live default section before any rule runs.
std::size_t positionOf(const inidoc::Key* key) {
  return key != nullptr ? key->place() : Decision::npos;
}

Decision decided(Decision::Kind kind, std::string_view key,
                 std::size_t position = Decision::npos) {
  Decision decision;
  decision.kind = kind;
  decision.key = std::string(key);
  decision.position = position;
  return decision;
}

// Keys that the new defaults have in a section other than the default one
// and that cur lacks there: the update never adds them.
void noteNotAdded(inidoc::File& cur, inidoc::File& newDefaults,
                  std::vector<Decision>& decisions) {
  const std::vector<std::string_view>& names = newDefaults.sectionList();
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (name == inidoc::DefaultSectionName) continue;
    // Only the section's own keys count: PHP takes nothing from the parent
    // section that a lookup of the document would fall back on.
    std::unordered_set<std::string_view> present;
    if (auto found = cur.SectionsByName(name)) {
      found->front()->forEachKey(
          [&](const inidoc::Key& key) { present.insert(key.name()); });
    }
    for (const inidoc::Key* key : newDefaults.Section(name).Keys()) {
      if (present.contains(key->name())) continue;
      Decision decision = decided(Decision::Kind::NotAdded, key->name());
      decision.section = std::string(name);
      decision.after = valuesOf(key);
      decisions.push_back(std::move(decision));
    }
  }
}

// Room for a decision a key: growing the list moved every decision made so
// far, about 100 ms over a million keys, and the room is asked for in huge
// pages, which took the page faults of writing them from 50 ms to a few.
void reserveDecisions(std::vector<Decision>* decisions, std::size_t keys) {
  if (decisions == nullptr) return;
  decisions->reserve(decisions->size() + keys);
  base::adviseHugePages(decisions->data(),
                        decisions->capacity() * sizeof(Decision));
}

}  // namespace

void checkAndRemoveKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults,
                        std::vector<Decision>* decisions,
                        bool isValuesRecorded) {
  inidoc::Section& oldSection = oldDefaults.Section("");
  inidoc::Section& curSection = cur.Section("");
  inidoc::Section& newSection = newDefaults.Section("");
  // Keys() is a snapshot, so deleting during the walk skips nothing.
  const std::vector<inidoc::Key*> keys = curSection.Keys();
  reserveDecisions(decisions, keys.size());
  inidoc::ParallelKeyLookups found(
      {&oldSection, &newSection}, keys,
      [](const inidoc::Key& key, inidoc::Key* const* in) -> std::uint8_t {
        // 1: an untouched key the new defaults lack, to be removed.
        return in[1] == nullptr && sameValues(&key, in[0]);
      });
  for (inidoc::Key* key : keys) {
    found.advance();
    if (found.verdict() == 0) continue;
    if (decisions != nullptr) {
      Decision removed =
          decided(Decision::Kind::Removed, key->name(), positionOf(key));
      removed.lines = countOf(key);
      if (isValuesRecorded) removed.before = valuesOf(key);
      decisions->push_back(std::move(removed));
    }
    curSection.DeleteKey(key->name());
  }
}

void checkAndModifyKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults,
                        std::vector<Decision>* decisions,
                        bool isValuesRecorded) {
  inidoc::Section& oldSection = oldDefaults.Section("");
  inidoc::Section& curSection = cur.Section("");
  inidoc::Section& newSection = newDefaults.Section("");
  const std::vector<inidoc::Key*> keys = newSection.Keys();
  reserveDecisions(decisions, keys.size());
  // Names are unique in a section, so a key added below never answers a
  // lookup of a later name, whenever that is made.
  enum Verdict : std::uint8_t { Untouched, Kept, Carried };
  inidoc::ParallelKeyLookups found(
      {&curSection, &oldSection}, keys,
      [](const inidoc::Key& newKey, inidoc::Key* const* in) -> std::uint8_t {
        const inidoc::Key* curKey = in[0];
        const inidoc::Key* oldKey = in[1];
        if (!sameValues(oldKey, curKey)) {  // administrator's
          return sameValues(oldKey, &newKey) ? Untouched : Kept;
        }
        if (isEmpty(&newKey) || sameValues(&newKey, curKey)) return Untouched;
        return Carried;
      });
  for (const inidoc::Key* newKey : keys) {
    found.advance();
    const std::uint8_t verdict = found.verdict();
    if (verdict == Untouched) continue;
    inidoc::Key* curKey = found.in(0);
    const inidoc::Key* oldKey = found.in(1);
    if (verdict == Kept) {
      if (decisions != nullptr) {
        Decision kept =
            decided(Decision::Kind::Kept, newKey->name(), positionOf(curKey));
        kept.lines = countOf(curKey);
        if (isValuesRecorded) {
          kept.before = valuesOf(curKey);
          kept.oldDefault = valuesOf(oldKey);
          kept.newDefault = valuesOf(newKey);
        }
        decisions->push_back(std::move(kept));
      }
      continue;
    }
    if (decisions != nullptr) {
      Decision carried = decided(
          curKey != nullptr ? Decision::Kind::Set : Decision::Kind::Added,
          newKey->name(), positionOf(curKey));
      carried.lines = countOf(curKey);
      if (isValuesRecorded) {
        carried.before = valuesOf(curKey);
        carried.after = valuesOf(newKey);
      }
      decisions->push_back(std::move(carried));
    }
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
  if (decisions != nullptr) noteNotAdded(cur, newDefaults, *decisions);
}

}  // namespace update
