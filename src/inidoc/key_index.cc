#include "inidoc/key_index.h"

#include <algorithm>
#include <cstring>

#include "base/huge_pages.h"
#include "inidoc/key.h"

namespace inidoc {

namespace {

// A multiply-and-fold hash in the manner of wyhash: names are short, and a
// few wide multiplications mix them far faster than a byte-wise hash.
constexpr std::uint64_t mixA = 0xa0761d6478bd642fULL;
constexpr std::uint64_t mixB = 0xe7037ed1a0b428dbULL;

std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^
         static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t read8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t read4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

std::uint64_t KeyIndex::hash(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t seed = mixA ^ n;
  std::uint64_t a = 0, b = 0;
  if (n <= 16) {
    if (n >= 4) {
      // Two overlapping pairs of four bytes cover any length from 4 to 16.
      const std::size_t step = (n >> 3) << 2;
      a = (read4(p) << 32) | read4(p + step);
      b = (read4(p + n - 4) << 32) | read4(p + n - 4 - step);
    } else if (n > 0) {
      const auto byte = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
      };
      a = (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1);
    }
  } else {
    std::size_t left = n;
    while (left > 16) {
      seed = fold(read8(p) ^ mixB, read8(p + 8) ^ seed);
      p += 16;
      left -= 16;
    }
    a = read8(p + left - 16);
    b = read8(p + left - 8);
  }
  return fold(mixB ^ n, fold(a ^ mixB, b ^ seed));
}

std::size_t KeyIndex::probe(std::string_view name, std::uint32_t low,
                            bool& isFound) const {
  std::size_t firstFree = slots.size();
  for (std::size_t i = home(low);; i = i + 1 == slots.size() ? 0 : i + 1) {
    const Slot& slot = slots[i];
    if (slot.entry == empty) {
      isFound = false;
      return firstFree != slots.size() ? firstFree : i;
    }
    if (slot.entry == erased) {
      if (firstFree == slots.size()) firstFree = i;
    } else if (slot.hash == low && keys.at(slot.entry - 1).name() == name) {
      isFound = true;
      return i;
    }
  }
}

Key* KeyIndex::find(std::string_view name, std::uint64_t hash) const {
  if (slots.empty()) return nullptr;
  bool isFound = false;
  const std::size_t i = probe(name, static_cast<std::uint32_t>(hash), isFound);
  return isFound ? &keys.at(slots[i].entry - 1) : nullptr;
}

Key* KeyIndex::findOrAdd(std::string_view name, std::uint64_t hash,
                         std::uint32_t position) {
  if ((used + 1) * 4 > slots.size() * 3) grow();
  const auto low = static_cast<std::uint32_t>(hash);
  bool isFound = false;
  Slot& slot = slots[probe(name, low, isFound)];
  if (isFound) return &keys.at(slot.entry - 1);
  if (slot.entry == empty) ++used;
  slot = Slot{position + 1, low};
  ++live;
  return nullptr;
}

Key* KeyIndex::erase(std::string_view name, std::uint64_t hash) {
  if (slots.empty()) return nullptr;
  bool isFound = false;
  Slot& slot = slots[probe(name, static_cast<std::uint32_t>(hash), isFound)];
  if (!isFound) return nullptr;
  Key* key = &keys.at(slot.entry - 1);
  slot.entry = erased;
  --live;
  return key;
}

// Slot positions depend only on the stored hash bits, so growing reads no
// key. Erased slots are dropped on the way. The table is filled to three
// quarters at most and grows to half full.
void KeyIndex::grow() { rehash(std::max<std::size_t>(16, (live + 1) * 2)); }

void KeyIndex::reserve(std::size_t count) {
  // Filled to five eighths: fuller, the probes of names it lacks grow long
  // (a million-key update took 130 ms longer at three quarters).
  const std::size_t capacity = count / 5 * 8 + 16;
  if (capacity > slots.size()) rehash(capacity);
}

void KeyIndex::rehash(std::size_t capacity) {
  std::vector<Slot> old;
  old.reserve(capacity);
  base::adviseHugePages(old.data(), capacity * sizeof(Slot));
  old.resize(capacity, Slot{empty, 0});
  old.swap(slots);
  used = live;
  for (const Slot& slot : old) {
    if (slot.entry == empty || slot.entry == erased) continue;
    std::size_t i = home(slot.hash);
    while (slots[i].entry != empty) i = i + 1 == slots.size() ? 0 : i + 1;
    slots[i] = slot;
  }
}

}  // namespace inidoc
