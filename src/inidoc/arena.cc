#include "inidoc/arena.h"

#include <algorithm>
#include <cstring>

namespace inidoc {

namespace {

constexpr std::size_t firstBlockSize = 1024;
constexpr std::size_t largestBlockSize = 64 * 1024;

}  // namespace

char* Arena::allocate(std::size_t size) {
  if (size <= left) {
    char* at = next;
    next += size;
    left -= size;
    return at;
  }
  // A large piece gets a block of its own, so that the space left in the
  // current block is not thrown away.
  if (size > std::max(blockSize, firstBlockSize) / 4) {
    return allocateBlock(size);
  }
  blockSize =
      std::min(std::max(blockSize * 2, firstBlockSize), largestBlockSize);
  next = allocateBlock(blockSize);
  left = blockSize;
  return allocate(size);
}

char* Arena::allocateBlock(std::size_t size) {
  // new char[] leaves the bytes uninitialised; make_unique would zero them.
  blocks.emplace_back(new char[size]);
  return blocks.back().get();
}

std::string_view Arena::copy(std::string_view text) {
  if (text.empty()) return {};
  char* at = allocate(text.size());
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

std::string_view Arena::adopt(base::Bytes bytes) {
  adopted.push_back(std::move(bytes));
  return adopted.back();
}

}  // namespace inidoc
