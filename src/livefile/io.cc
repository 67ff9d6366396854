/*
 * Changes files through open descriptors by resizing, positioned writes and flushes, and reads
 * them back into memory. overwrite chains truncateTo and writeAllAt, then flushes, stopping at the
 * first failure. The writing calls return errno values, while the two readers return the bytes or
 * an error.
 */
#include "livefile/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/read_to_end.h"

namespace livefile {

int writeAllAt(int fd, std::string_view text, off_t offset) {
  std::size_t done = 0;
  while (done < text.size()) {
    // pwrite leaves the descriptor's position alone, so writeJournal can write two ranges through
    // one descriptor from two threads.
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done,
                               offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // With bytes still left, a zero return would repeat this loop forever.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Growing fills the gap with zeros, which classify accepts as an interrupted rewrite.
int truncateTo(int fd, std::size_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int reserve(int fd, std::size_t size) {
  // fallocate refuses a length of zero with EINVAL.
  if (size == 0) return 0;
  while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) !=
         0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int overwrite(int fd, std::string_view text, const char*& operation) {
  // Set before each step, so on failure it names the step that returned.
  operation = "truncate";
  if (int err = truncateTo(fd, text.size())) return err;
  operation = "write";
  if (int err = writeAllAt(fd, text)) return err;
  operation = "fsync";
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

int flushDirectory(int directory) {
  return ::fsync(directory) == 0 ? 0 : errno;
}

base::Result<base::Bytes> readAt(int fd, off_t offset, std::size_t size,
                                 const std::string& path) {
  base::ReadAll all = base::readToEnd(
      [&](char* buffer, std::size_t room) {
        return base::readSome(fd, buffer, room, path, &offset);
      },
      size, size);
  if (all.readError) return *all.readError;
  return std::move(all.content);
}

base::Result<base::Bytes> readFromStart(int fd, const std::string& path) {
  off_t offset = 0;
  base::ReadAll all = base::readToEnd(
      [&](char* buffer, std::size_t room) {
        return base::readSome(fd, buffer, room, path, &offset);
      },
      base::initialReadSize(fd));
  if (all.readError) return *all.readError;
  return std::move(all.content);
}

}  // namespace livefile
