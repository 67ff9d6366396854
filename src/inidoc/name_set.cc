/*
 * Names and their full hashes sit in two vectors by number; the slot table and the filter are
 * derived from them and can be rebuilt at any time. Adding searches the table directly, while
 * finding asks the filter first and probes only when both bits are set.
 */
#include "inidoc/name_set.h"

#include "inidoc/key_index.h"

namespace inidoc {

namespace {

// The two bits of the filter that stand for hash: from its upper half, and
// from its product with a large odd number.
struct FilterBits {
  std::size_t a, b;
};
FilterBits filterBits(std::uint64_t hash, std::size_t bitCount) {
  const std::size_t mask = bitCount - 1;
  return {
      static_cast<std::size_t>(hash >> 32) & mask,
      static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 32) & mask};
}

}  // namespace

bool NameSet::mayHold(std::uint64_t hash) const {
  if (filter.empty()) return false;
  const FilterBits bits = filterBits(hash, filter.size() * 64);
  return (filter[bits.a / 64] >> (bits.a % 64) & 1) != 0 &&
         (filter[bits.b / 64] >> (bits.b % 64) & 1) != 0;
}

// Walks linearly from the hash's low bits, wrapping at the end, to the slot of name or the empty
// slot where it would go. The table must not be empty; the walk ends because at least half the
// slots stay free.
std::size_t NameSet::probe(std::string_view name, std::uint64_t hash,
                           bool& isFound) const {
  const std::size_t mask = slots.size() - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t i = low & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.entry == 0) {
      isFound = false;
      return i;
    }
    if (slot.hash == low && names[slot.entry - 1] == name) {
      isFound = true;
      return i;
    }
  }
}

void NameSet::place(std::size_t number, std::uint64_t hash) {
  bool isFound;
  Slot& slot = slots[probe(names[number], hash, isFound)];
  slot = {static_cast<std::uint32_t>(number + 1),
          static_cast<std::uint32_t>(hash)};
  const FilterBits bits = filterBits(hash, filter.size() * 64);
  filter[bits.a / 64] |= std::uint64_t{1} << (bits.a % 64);
  filter[bits.b / 64] |= std::uint64_t{1} << (bits.b % 64);
}

void NameSet::grow() {
  const std::size_t size = slots.empty() ? 64 : slots.size() * 2;
  slots.assign(size, Slot{0, 0});
  // Four bits per slot: 64 slots get 256 bits, or four words.
  filter.assign(size * 4 / 64, 0);
  for (std::size_t i = 0; i < names.size(); ++i) place(i, hashes[i]);
}

std::size_t NameSet::add(std::string_view name) {
  const std::uint64_t hash = KeyIndex::hash(name);
  if (!slots.empty()) {
    bool isFound;
    const std::size_t i = probe(name, hash, isFound);
    if (isFound) return slots[i].entry - 1;
  }
  names.push_back(name);
  hashes.push_back(hash);
  // The 33rd name makes 66 > 64, so the table doubles to 128; grow places the new name too, as it
  // is already in names.
  if (names.size() * 2 > slots.size()) {
    grow();
  } else {
    place(names.size() - 1, hash);
  }
  return names.size() - 1;
}

std::size_t NameSet::find(std::string_view name) const {
  const std::uint64_t hash = KeyIndex::hash(name);
  // This also keeps probe away from a table with no slots.
  if (!mayHold(hash)) return npos;
  bool isFound;
  const std::size_t i = probe(name, hash, isFound);
  return isFound ? slots[i].entry - 1 : npos;
}

}  // namespace inidoc
