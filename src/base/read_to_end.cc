#include "base/read_to_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

namespace base {

std::size_t initialReadSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    return static_cast<std::size_t>(st.st_size) + 1;
  }
  return 64 * 1024;
}

Result<std::size_t> readSome(int fd, char* buffer, std::size_t room,
                             const std::string& path, off_t* offset) {
  for (;;) {
    const ssize_t n = offset != nullptr ? ::pread(fd, buffer, room, *offset)
                                        : ::read(fd, buffer, room);
    if (n >= 0) {
      if (offset != nullptr) *offset += n;
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return osError("read", path, errno);
  }
}

}  // namespace base
