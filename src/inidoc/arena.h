#ifndef OPTS_INIDOC_ARENA_H_
#define OPTS_INIDOC_ARENA_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace inidoc {

// Bytes a document owns, handed out as views that stay valid as long as the
// arena: copies of text, and buffers taken over whole. Copies are bump
// allocated in blocks, so a million short copies cost a million pointer
// moves, not a million allocations. Blocks are never zero-filled and the
// first ones are small, so a small document touches little memory.
// Not thread-safe: its owner serialises the calls.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // size bytes of uninitialised memory, without alignment.
  char* allocate(std::size_t size);
  // A copy of text; the empty text needs no memory.
  std::string_view copy(std::string_view text);
  // Keeps bytes without copying them and gives a view of them.
  std::string_view adopt(base::Bytes bytes);

 private:
  char* allocateBlock(std::size_t size);

  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<base::Bytes> adopted;
  char* next = nullptr;
  std::size_t left = 0;
  std::size_t blockSize = 0;  // of the block next points into
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_ARENA_H_
