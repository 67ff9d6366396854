#include "livefile/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/os_error.h"
#include "livefile/private_file.h"

namespace livefile {
namespace {

base::Error notOurs(const std::string& path, const std::string& reason) {
  return base::plainError(path + ": not this tool's lock file: " + reason +
                          "; remove it");
}

}  // namespace

std::string lockName(std::string_view fileName) {
  return "." + std::string(fileName) + ".korv-lock";
}

base::Result<LockFile> takeLock(int directory, const std::string& fileName,
                                const std::string& displayPath,
                                bool isExclusive,
                                std::chrono::milliseconds timeout) {
  const std::string name = lockName(fileName);
  constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  base::UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | flags));
  // A reader makes no file: without a lock file, no update has taken turns
  // here yet.
  if (!fd.valid() && errno == ENOENT && !isExclusive) return LockFile();
  if (!fd.valid() && errno == ENOENT) {
    fd.reset(::openat(directory, name.c_str(), O_RDWR | O_CREAT | flags, 0600));
    // Nothing can be saved where no lock file can be made, so there is
    // nothing to take turns for.
    if (!fd.valid() && (errno == EACCES || errno == EROFS)) return LockFile();
    // The umask must not give it a mode the next run refuses.
    if (fd.valid() && ::fchmod(fd.get(), 0600) != 0) {
      return base::osError("chmod", displayPath, errno);
    }
  }
  if (!fd.valid()) {
    if (errno == ELOOP) return notOurs(displayPath, "a symbolic link");
    return base::osError("open", displayPath, errno);
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    return base::osError("stat", displayPath, errno);
  }
  if (std::string why = whyNotPrivate(info); !why.empty()) {
    return notOurs(displayPath, why);
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int operation = (isExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd.get(), operation) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LockFile();  // no locks here
    if (std::chrono::steady_clock::now() >= deadline) {
      return base::plainError(
          "lock " + displayPath + ": another run has held it for " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::seconds>(timeout)
                  .count()) +
          " seconds");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return LockFile(std::move(fd));
}

}  // namespace livefile
