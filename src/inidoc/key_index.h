#ifndef OPTS_INIDOC_KEY_INDEX_H_
#define OPTS_INIDOC_KEY_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "inidoc/block_list.h"

namespace inidoc {

class Key;
class Section;

// Name-to-key index of one section: open addressing over positions in the
// section's key list, so a key costs eight bytes a slot, between 1.33 and
// 2 slots, and a lookup allocates nothing. Each slot keeps 32 bits of its
// name's hash, so neither probing nor growing touches the keys of other
// names. The table may have any size, not only a power of two, so that it
// grows by half: a large section wastes less. Callers hash a name once with
// hash() and pass the hash to every call about that name.
// Not thread-safe: the document's lock guards it.
class KeyIndex {
 public:
  using Keys = BlockList<Key, Section>;

  explicit KeyIndex(const Keys& indexed) : keys(indexed) {}

  static std::uint64_t hash(std::string_view name);

  // The listed key named name, or null.
  Key* find(std::string_view name, std::uint64_t hash) const;
  // The key named name; when there is none, gives null and notes name at
  // position, where the caller then puts the key.
  Key* findOrAdd(std::string_view name, std::uint64_t hash,
                 std::uint32_t position);
  // Forgets name; gives the key it named, or null.
  Key* erase(std::string_view name, std::uint64_t hash);

  std::size_t size() const { return live; }

  // Makes room for count names in all, so that the index does not grow
  // again before it holds that many.
  void reserve(std::size_t keys);

  // Starts loading the slot where a lookup of hash begins, so that a caller
  // who knows names ahead of time need not wait for memory.
  void prefetch(std::uint64_t hash) const {
    if (!slots.empty()) {
      __builtin_prefetch(&slots[home(static_cast<std::uint32_t>(hash))]);
    }
  }

 private:
  struct Slot {
    std::uint32_t entry;  // position + 1; empty when 0, erased when erased
    std::uint32_t hash;   // low bits of the name's hash
  };
  static constexpr std::uint32_t empty = 0, erased = 0xFFFFFFFF;
  // The slot where the probe for a hash starts: the hash scaled to the
  // table's size, which needs no division.
  std::size_t home(std::uint32_t low) const {
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(low) * slots.size()) >> 32);
  }
  // The slot holding name, or the first free slot of its probe sequence.
  std::size_t probe(std::string_view name, std::uint32_t low,
                    bool& isFound) const;
  void grow();
  void rehash(std::size_t capacity);

  const Keys& keys;
  std::vector<Slot> slots;
  std::size_t live = 0, used = 0;  // used counts erased slots too
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_KEY_INDEX_H_
