#include "base/file_status.h"

#include <sys/stat.h>

namespace base {

namespace {

bool operator==(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator<(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

FileStatus statusFrom(const struct ::stat& info) {
  FileStatus status;
  status.isRegular = S_ISREG(info.st_mode);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  status.modified = info.st_mtim;
  status.changed = info.st_ctim;
  // Inode times come from the coarse clock, so this is the clock they are
  // compared with.
  ::clock_gettime(CLOCK_REALTIME_COARSE, &status.lookedAt);
  return status;
}

std::optional<FileStatus> statusOf(const std::string& path) {
  struct ::stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return statusFrom(info);
}

bool isUntouchedSince(const FileStatus& earlier, const FileStatus& now) {
  if (earlier.device != now.device || earlier.inode != now.inode ||
      earlier.size != now.size || !(earlier.modified == now.modified) ||
      !(earlier.changed == now.changed)) {
    return false;
  }
  std::timespec settled = earlier.changed;
  if (settled.tv_nsec == 0) settled.tv_sec += 2;
  return settled < earlier.lookedAt;
}

}  // namespace base
