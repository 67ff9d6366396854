#include "fs.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace opts {

namespace {

// Reads file to its end into a buffer of initialSize bytes, grown as needed.
base::Result<std::string> readToEnd(ReadableFile& file,
                                    std::size_t initialSize) {
  std::string content(initialSize, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    auto n = file.Read(content.data() + used, content.size() - used);
    if (!n) return n.error();
    if (*n == 0) break;
    used += *n;
  }
  content.resize(used);
  return content;
}

}  // namespace

base::Result<std::string> FileSystem::ReadFile(const std::string& path) {
  auto file = Open(path);
  if (!file) return file.error();
  return readToEnd(**file, 64 * 1024);
}

namespace {

class OsFile : public ReadableFile {
 public:
  OsFile(int fd, std::string path) : fd(fd), path(std::move(path)) {}
  ~OsFile() override { ::close(fd); }
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return osError("read", path, errno);
    }
  }

  int descriptor() const { return fd; }

 private:
  const int fd;
  const std::string path;
};

class OsFileSystem : public FileSystem {
 public:
  base::Result<std::unique_ptr<ReadableFile>> Open(
      const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return osError("open", path, errno);
    return std::unique_ptr<ReadableFile>(new OsFile(fd, path));
  }

  // Sizes the buffer from the file's length, so a large file is read with
  // one allocation and no copy.
  base::Result<std::string> ReadFile(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return osError("open", path, errno);
    OsFile file(fd, path);
    struct stat st;
    const bool isSized =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    // One byte more than the size, so the end is seen without growing.
    return readToEnd(file, isSized ? static_cast<std::size_t>(st.st_size) + 1
                                   : 64 * 1024);
  }
};

}  // namespace

FileSystem& osFileSystem() {
  static FileSystem* fs = new OsFileSystem;  // never destroyed
  return *fs;
}

}  // namespace opts
