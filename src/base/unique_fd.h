#ifndef OPTS_BASE_UNIQUE_FD_H_
#define OPTS_BASE_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace base {

// Owns a file descriptor and closes it when destroyed; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : descriptor(fd) {}
  UniqueFd(UniqueFd&& other) noexcept
      : descriptor(std::exchange(other.descriptor, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.descriptor, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return descriptor; }
  bool valid() const { return descriptor >= 0; }
  // Gives up the descriptor without closing it.
  int release() { return std::exchange(descriptor, -1); }
  // Closes the descriptor held, if any, and holds fd instead.
  void reset(int fd = -1) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = fd;
  }

 private:
  int descriptor = -1;
};

}  // namespace base

#endif  // OPTS_BASE_UNIQUE_FD_H_
