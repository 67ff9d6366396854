#include <cerrno>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.h"
#include "inidoc/file.h"
#include "inidoc/writer.h"

// The save rewrites the file in place, so that it keeps its inode, owner and
// permission bits: no temporary file, no rename, no flush to disk; a file
// that already holds the text is not written at all. To never
// leave a half-written file behind, it keeps the previous bytes in memory,
// reserves the space for the new text before writing any of it, and puts the
// previous bytes back when the new text cannot be written whole.
namespace inidoc {
namespace {

using base::osError;

// Each helper below gives 0 or the errno value of the failure.

int readAll(int fd, std::size_t sizeHint, std::string& bytes) {
  bytes.resize(sizeHint + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::pread(fd, bytes.data() + used, bytes.size() - used,
                              static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return 0;
}

int reserve(int fd, std::size_t size) {
  // FALLOC_FL_KEEP_SIZE leaves the file's length alone: the old text stays
  // readable until the new one replaces it.
  while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A short write is not the end: the rest goes on from where it stopped, and
// the call that cannot go on reports why. isTouched is set once any byte is
// out.
int writeAllAt(int fd, std::string_view text, bool& isTouched) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done,
                               static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    isTouched = true;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int truncateTo(int fd, std::size_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A pipe or a device takes the text as a stream; there is nothing to read
// back, reserve or truncate.
Status writeStream(int fd, const std::string& path, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path, errno);
    }
    if (n == 0) return osError("write", path, EIO);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Status writeInPlace(int fd, const std::string& path, std::string_view text,
                    bool isReadable) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return osError("stat", path, errno);
  if (!S_ISREG(info.st_mode)) return writeStream(fd, path, text);

  std::string previous;
  if (isReadable) {
    if (int err = readAll(fd, static_cast<std::size_t>(info.st_size), previous)) {
      return osError("read", path, err);
    }
    // Nothing to change: the file keeps its bytes and its modification
    // time, so that timers and watchers see no change.
    if (previous == text) return std::nullopt;
  }
  if (!text.empty()) {
    // A full disk or quota is found here, before anything has changed. A
    // filesystem without reservations is written all the same; the restore
    // below covers it.
    const int err = reserve(fd, text.size());
    if (err == ENOSPC || err == EDQUOT) return osError("write", path, err);
  }

  // The file is not truncated first: that would free the reserved blocks.
  bool isTouched = false;
  const char* operation = "write";
  int err = writeAllAt(fd, text, isTouched);
  if (err == 0) {
    operation = "truncate";
    err = truncateTo(fd, text.size());
  }
  if (err == 0) return std::nullopt;
  if (isTouched && isReadable) {
    // The original error is what the caller needs; should the restore fail
    // too, nothing better can be done here.
    bool ignored = false;
    if (writeAllAt(fd, previous, ignored) == 0) {
      (void)truncateTo(fd, previous.size());
    }
  }
  return osError(operation, path, err);
}

}  // namespace

Status File::SaveTo(const std::string& filename) const {
  return SaveToIndent(filename, "");
}

Status File::SaveToIndent(const std::string& filename,
                          std::string_view indent) const {
  auto text = writeToBuffer(indent);
  if (!text) return text.error();

  // A file made by this save is removed again when the save fails, so that
  // a failure leaves the path as it was. O_EXCL tells whether it was made
  // here; a dangling link still has its target created, as a plain create
  // would.
  bool isReadable = true;
  bool isCreated = false;
  int fd = ::open(filename.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(filename.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      isCreated = true;
    } else if (errno == EEXIST) {
      fd = ::open(filename.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
  }
  if (fd < 0 && errno == EACCES) {
    // Writable but not readable: saved without a copy of the previous bytes,
    // so a failed write cannot be undone.
    isReadable = false;
    fd = ::open(filename.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) return osError("open", filename, errno);

  Status failed = writeInPlace(fd, filename, *text, isReadable);
  if (::close(fd) != 0 && !failed) failed = osError("close", filename, errno);
  if (failed && isCreated) (void)::unlink(filename.c_str());
  return failed;
}

}  // namespace inidoc
