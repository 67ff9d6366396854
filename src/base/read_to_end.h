#ifndef OPTS_BASE_READ_TO_END_H_
#define OPTS_BASE_READ_TO_END_H_

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

// The one read-to-end loop of the tool, for files, descriptors and the
// filesystem interface alike.
namespace base {

inline constexpr std::size_t noReadLimit =
    std::numeric_limits<std::size_t>::max();

// What a read to the end gave.
struct ReadAll {
  Bytes content;             // at most the limit's number of bytes
  bool isTruncated = false;  // the source goes on past the limit
  // A read that failed after content; the rest was not read.
  Status readError = std::nullopt;
};

// Calls read(buffer, room), which gives the number of bytes it put there,
// 0 at the end, or an error, until the end, a failure, or more than limit
// bytes. The buffer starts at initialSize bytes and grows as needed; one
// byte more than the size of a regular file (initialReadSize) sees its end
// without growing.
template <class Read>
ReadAll readToEnd(Read&& read, std::size_t initialSize,
                  std::size_t limit = noReadLimit) {
  // One byte past the limit tells a source that goes on from one that ends
  // right there.
  const std::size_t wanted = limit == noReadLimit ? limit : limit + 1;
  ReadAll all;
  Bytes& bytes = all.content;
  bytes.resize(std::min(std::max<std::size_t>(initialSize, 1), wanted));
  std::size_t used = 0;
  while (used < wanted) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, wanted));
    Result<std::size_t> n = read(bytes.data() + used, bytes.size() - used);
    if (!n) {
      all.readError = n.error();
      break;
    }
    if (*n == 0) break;
    used += *n;
  }
  all.isTruncated = used > limit;
  bytes.resize(std::min(used, limit));
  return all;
}

// A buffer size for reading fd whole: one byte more than its length when it
// is a regular file, else 64 KiB.
std::size_t initialReadSize(int fd);

// read(2) of fd, from where it stands, or pread(2) from offset, which the
// call then moves on; EINTR is retried. The error is "read PATH: REASON".
Result<std::size_t> readSome(int fd, char* buffer, std::size_t room,
                             const std::string& path, off_t* offset = nullptr);

}  // namespace base

#endif  // OPTS_BASE_READ_TO_END_H_
