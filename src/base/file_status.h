#ifndef OPTS_BASE_FILE_STATUS_H_
#define OPTS_BASE_FILE_STATUS_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct stat;

namespace base {

// What a look at a file (a stat) found: what it is, how large, and enough to
// tell later whether anyone wrote it or put another file in its place.
struct FileStatus {
  bool isRegular = false;
  std::uint64_t size = 0;
  std::uint64_t device = 0, inode = 0;
  std::timespec modified{}, changed{};
  // The coarse wall clock right after the look. A write after it gives the
  // file a change time no earlier than this.
  std::timespec lookedAt{};
};

// The status of path, following links, or nothing when it cannot be looked
// at. The file is not opened, so a FIFO without a writer does not block.
std::optional<FileStatus> statusOf(const std::string& path);

// The status that info, just taken, gives.
FileStatus statusFrom(const struct ::stat& info);

// True when now shows the same file, untouched since earlier was taken: same
// identity, size, modification and change times. Times alone cannot show a
// write in the same clock tick as the change before it, so a file changed
// too shortly before earlier was taken never counts as untouched:
//   changed 10:00:00.004, looked at 10:00:00.004  ->  false, whatever now
//   changed 10:00:00.004, looked at 10:00:00.012  ->  true if now agrees
// A file whose times are whole seconds (a filesystem that keeps no more)
// must have changed two seconds before the look.
bool isUntouchedSince(const FileStatus& earlier, const FileStatus& now);

}  // namespace base

#endif  // OPTS_BASE_FILE_STATUS_H_
