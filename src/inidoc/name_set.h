#ifndef OPTS_INIDOC_NAME_SET_H_
#define OPTS_INIDOC_NAME_SET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace inidoc {

// A set of names, each numbered in the order it was added, for a walk that
// asks about every name of a large text while most of them are not in the
// set: a name that is not there costs a hash and a look at two bits of a
// filter of one byte per name, so the filter stays in the cache; one that
// may be there, a look at one slot of an open-addressing table.
// Not thread-safe.
class NameSet {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Adds name unless the set has it; gives its number either way. The
  // bytes of name must outlive the set.
  std::size_t add(std::string_view name);
  // The number of name, or npos.
  std::size_t find(std::string_view name) const;
  std::size_t size() const { return names.size(); }

 private:
  struct Slot {
    std::uint32_t entry;  // number + 1; empty when 0
    std::uint32_t hash;   // low bits of the name's hash
  };
  bool mayHold(std::uint64_t hash) const;
  std::size_t probe(std::string_view name, std::uint64_t hash,
                    bool& isFound) const;
  void place(std::size_t number, std::uint64_t hash);
  void grow();

  std::vector<std::string_view> names;
  std::vector<std::uint64_t> hashes;
  std::vector<Slot> slots;            // a power of two, at most half full
  std::vector<std::uint64_t> filter;  // as many bits as slots, times four
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_NAME_SET_H_
