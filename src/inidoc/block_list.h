#ifndef OPTS_INIDOC_BLOCK_LIST_H_
#define OPTS_INIDOC_BLOCK_LIST_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/huge_pages.h"

namespace inidoc {

// Items in the order they were added, each at a position 0, 1, 2, ...,
// in blocks that never move: an item's address stays valid as long as the
// list. Blocks grow from 16 items to 8192, so a short list stays small and a
// long one wastes little. Each block knows the list's owner, so an item finds
// its owner from its own address and position without storing a pointer.
// Past the growing blocks, each block fills one huge page (see
// base/huge_pages.h): a million keys then fault in 50 pages, not 25,000.
//
//   list.emplace(...) gives the item at position list.size() - 1, and
//   BlockList::ownerOf(item, position) gives the owner the list was made for.
// Items are never removed. Not thread-safe.
template <class T, class Owner>
class BlockList {
 public:
  explicit BlockList(Owner* holder) : owner(holder) {}
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (std::uint32_t i = 0; i < count; ++i) at(i).~T();
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (b < growingBlocks) {
        ::operator delete(blocks[b]);
      } else {
        base::freeHugePage(blocks[b]);
      }
    }
  }

  std::uint32_t size() const { return count; }

  T& at(std::uint32_t position) const {
    const Place place = placeOf(position);
    return blocks[place.block]->items()[place.offset];
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    const Place place = placeOf(count);
    if (place.block == blocks.size()) {
      void* memory = place.block < growingBlocks
                         ? ::operator new(sizeof(Block) +
                                          sizeof(T) * capacityOf(place.block))
                         : base::allocateHugePage();
      blocks.push_back(new (memory) Block{owner});
    }
    T* item = new (blocks[place.block]->items() + place.offset)
        T(std::forward<Args>(args)...);
    ++count;
    return *item;
  }

  // Calls visit(item) for every item in order.
  template <class Visit>
  void forEach(Visit visit) const {
    std::uint32_t left = count;
    for (std::size_t b = 0; left > 0; ++b) {
      const std::uint32_t n = std::min(left, capacityOf(b));
      T* items = blocks[b]->items();
      for (std::uint32_t i = 0; i < n; ++i) visit(items[i]);
      left -= n;
    }
  }

  static Owner& ownerOf(const T& item, std::uint32_t position) {
    const T* first = &item - placeOf(position).offset;
    return *reinterpret_cast<const Block*>(
                reinterpret_cast<const char*>(first) - sizeof(Block))
                ->owner;
  }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // The items of a block follow its header directly.
  struct alignas(alignof(T) > alignof(Owner*) ? alignof(T)
                                              : alignof(Owner*)) Block {
    Owner* owner;
    T* items() {
      return reinterpret_cast<T*>(reinterpret_cast<char*>(this) +
                                  sizeof(Block));
    }
  };
  struct Place {
    std::size_t block;
    std::uint32_t offset;
  };

  static constexpr std::uint32_t firstCapacity = 16;  // a power of two
  // 16 .. 8192 items: only lists of over 16,368 items get huge-page
  // blocks, whose unused part counts whole.
  static constexpr std::size_t growingBlocks = 10;
  static constexpr std::uint32_t largestGrowingCapacity =
      firstCapacity << (growingBlocks - 1);
  // Items of a block that fills a huge page, after its header.
  static constexpr std::uint32_t largestCapacity = static_cast<std::uint32_t>(
      (base::hugePageSize - sizeof(Block)) / sizeof(T));
  static_assert(largestCapacity >= largestGrowingCapacity);
  // Positions held by the growing blocks together.
  static constexpr std::uint32_t growingItems =
      firstCapacity * ((1u << growingBlocks) - 1);

  static std::uint32_t capacityOf(std::size_t block) {
    return block < growingBlocks ? firstCapacity << block : largestCapacity;
  }
  // Block b < growingBlocks starts at firstCapacity * (2^b - 1).
  static Place placeOf(std::uint32_t position) {
    if (position < growingItems) {
      const std::uint32_t scaled = position / firstCapacity + 1;
      const std::size_t block = std::bit_width(scaled) - 1;
      return {block, position - firstCapacity * ((1u << block) - 1)};
    }
    const std::uint32_t beyond = position - growingItems;
    return {growingBlocks + beyond / largestCapacity, beyond % largestCapacity};
  }

  Owner* const owner;
  std::vector<Block*> blocks;
  std::uint32_t count = 0;
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_BLOCK_LIST_H_
