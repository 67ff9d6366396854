#ifndef OPTS_TESTS_SUPPORT_MEM_FS_H_
#define OPTS_TESTS_SUPPORT_MEM_FS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"

namespace testsupport {

using base::FileSystem;
using base::notRegularError;
using base::osError;
using base::ReadableFile;

// Files held in memory. Records every path opened, in order, so a test can
// show what was read and what was not. A path that is not present fails to
// open with "open PATH: No such file or directory"; failRead makes a present
// file fail on its first read; limitReads makes every read give at most n
// bytes, as reads of a pipe may. A device added with addDevice opens with
// Open and reads as endless zero bytes, like /dev/zero, but OpenRegular
// refuses it. Stat knows only what setStatus told it; once it reports
// regular files, files may be opened from several threads at once.
class MemFs : public FileSystem {
 public:
  void add(const std::string& path, std::string content) {
    files[path] = std::move(content);
  }
  void addDevice(const std::string& path) { devices.push_back(path); }
  void remove(const std::string& path) { files.erase(path); }
  void failRead(const std::string& path) { failing.push_back(path); }
  void limitReads(std::size_t n) { readLimit = n; }
  void setStatus(const std::string& path, base::FileStatus status) {
    statuses[path] = status;
  }

  std::optional<base::FileStatus> Stat(const std::string& path) override {
    auto it = statuses.find(path);
    if (it == statuses.end()) return std::nullopt;
    return it->second;
  }

  base::Result<std::unique_ptr<ReadableFile>> Open(
      const std::string& path) override {
    noteOpened(path);
    if (isDevice(path)) return std::unique_ptr<ReadableFile>(new ZeroFile);
    auto it = files.find(path);
    if (it == files.end()) return osError("open", path, ENOENT);
    const bool fails =
        std::find(failing.begin(), failing.end(), path) != failing.end();
    return std::unique_ptr<ReadableFile>(
        new MemFile(it->second, path, fails, readLimit));
  }

  base::Result<std::unique_ptr<ReadableFile>> OpenRegular(
      const std::string& path) override {
    if (isDevice(path)) {
      noteOpened(path);
      return notRegularError(path);
    }
    return Open(path);
  }

  std::vector<std::string> opened;

 private:
  class MemFile : public ReadableFile {
   public:
    MemFile(std::string bytes, std::string name, bool isFailing,
            std::size_t readLimit)
        : content(std::move(bytes)),
          path(std::move(name)),
          fails(isFailing),
          limit(readLimit) {}
    base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
      if (fails) return osError("read", path, EIO);
      const std::size_t n = std::min({size, limit, content.size() - offset});
      std::memcpy(buffer, content.data() + offset, n);
      offset += n;
      return n;
    }

   private:
    std::string content, path;
    bool fails;
    std::size_t limit;
    std::size_t offset = 0;
  };

  class ZeroFile : public ReadableFile {
   public:
    base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
      std::memset(buffer, 0, size);
      return size;
    }
  };

  void noteOpened(const std::string& path) {
    std::lock_guard<std::mutex> hold(*openedMutex);
    opened.push_back(path);
  }

  bool isDevice(const std::string& path) const {
    return std::find(devices.begin(), devices.end(), path) != devices.end();
  }

  std::map<std::string, std::string> files;
  std::vector<std::string> devices;
  std::vector<std::string> failing;
  std::size_t readLimit = SIZE_MAX;
  std::map<std::string, base::FileStatus> statuses;
  // Held by pointer, so that a MemFs can still be assigned afresh.
  std::unique_ptr<std::mutex> openedMutex = std::make_unique<std::mutex>();
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_MEM_FS_H_
