#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace base {

void adviseHugePages(void* start, std::size_t size) {
  if (size < 2 * hugePageSize) return;
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = (from + hugePageSize - 1) & ~(hugePageSize - 1);
  const std::uintptr_t end = (from + size) & ~(hugePageSize - 1);
  if (end <= first) return;
  // Only advice: a kernel without huge pages refuses it, and that is fine.
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* allocateHugePage() {
  void* page = ::operator new(hugePageSize, std::align_val_t(hugePageSize));
  (void)::madvise(page, hugePageSize, MADV_HUGEPAGE);
  return page;
}

void freeHugePage(void* page) {
  ::operator delete(page, std::align_val_t(hugePageSize));
}

}  // namespace base
