#ifndef OPTS_BASE_HUGE_PAGES_H_
#define OPTS_BASE_HUGE_PAGES_H_

#include <cstddef>

// The large buffers of a big update (the files' bytes, the key blocks, the
// name indexes, the text written) are asked to be backed by 2 MiB pages,
// which Linux grants on request where transparent huge pages are in their
// "madvise" mode (Debian's default). The kernel then zero-fills and maps a
// few hundred pages instead of tens of thousands: reading a 50 MB file into
// a fresh buffer took 14-25 ms instead of 78-85 ms, and the whole 1M-key
// update about a fifth less. Where huge pages are off, nothing changes.
namespace base {

inline constexpr std::size_t hugePageSize = std::size_t{2} << 20;

// Asks for huge pages under the whole 2 MiB pages that [start, start + size)
// covers, before the buffer is first touched. Less than two huge pages'
// worth is left alone, since a partly used huge page would cost memory.
void adviseHugePages(void* start, std::size_t size);

// One huge page's worth of memory, aligned to it and advised; freed with
// freeHugePage. Throws std::bad_alloc as operator new does.
void* allocateHugePage();
void freeHugePage(void* page);

}  // namespace base

#endif  // OPTS_BASE_HUGE_PAGES_H_
