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
// section's key list, so a key costs eight bytes of index and a lookup
// allocates nothing. Each slot keeps 32 bits of its name's hash, so neither
// probing nor growing touches the keys of other names. Callers hash a name
// once with hash() and pass the hash to every call about that name.
// Not thread-safe: the document's lock guards it.
class KeyIndex {
 public:
  using Keys = BlockList<Key, Section>;

  explicit KeyIndex(const Keys& keys) : keys(keys) {}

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

  // Starts loading the slot where a lookup of hash begins, so that a caller
  // who knows names ahead of time need not wait for memory.
  void prefetch(std::uint64_t hash) const {
    if (!slots.empty()) {
      __builtin_prefetch(
          &slots[static_cast<std::uint32_t>(hash) & (slots.size() - 1)]);
    }
  }

 private:
  struct Slot {
    std::uint32_t entry;  // position + 1; empty when 0, erased when erased
    std::uint32_t hash;   // low bits of the name's hash
  };
  static constexpr std::uint32_t empty = 0, erased = 0xFFFFFFFF;
  // The slot holding name, or the first free slot of its probe sequence.
  std::size_t probe(std::string_view name, std::uint32_t low,
                    bool& isFound) const;
  void grow();

  const Keys& keys;
  std::vector<Slot> slots;
  std::size_t live = 0, used = 0;  // used counts erased slots too
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_KEY_INDEX_H_
