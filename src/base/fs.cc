#include "base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base {

namespace {

// Reads file to its end, or until it gave more than limit bytes.
FilePrefix readUpTo(ReadableFile& file, std::size_t initialSize,
                    std::size_t limit) {
  return base::readToEnd(
      [&](char* buffer, std::size_t room) { return file.Read(buffer, room); },
      initialSize, limit);
}

base::Result<base::Bytes> readWhole(ReadableFile& file,
                                    std::size_t initialSize) {
  FilePrefix whole = readUpTo(file, initialSize, base::noReadLimit);
  if (whole.readError) return *whole.readError;
  return std::move(whole.content);
}

}  // namespace

base::Result<base::Bytes> FileSystem::ReadFile(const std::string& path) {
  auto file = Open(path);
  if (!file) return file.error();
  return readWhole(**file, 64 * 1024);
}

base::Result<std::unique_ptr<ReadableFile>> FileSystem::OpenRegular(
    const std::string& path) {
  return Open(path);
}

std::optional<base::FileStatus> FileSystem::Stat(const std::string&) {
  return std::nullopt;
}

base::Result<FilePrefix> FileSystem::ReadPrefix(const std::string& path,
                                                std::size_t limit) {
  auto file = OpenRegular(path);
  if (!file) return file.error();
  return readUpTo(**file, std::min<std::size_t>(limit, 64 * 1024) + 1, limit);
}

base::Error notRegularError(const std::string& path) {
  return base::plainError("open " + path + ": not a regular file");
}

namespace {

class OsFile : public ReadableFile {
 public:
  OsFile(int descriptor, std::string name)
      : fd(descriptor), path(std::move(name)) {}
  ~OsFile() override { ::close(fd); }
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    return base::readSome(fd, buffer, size, path);
  }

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

  // O_NONBLOCK lets a FIFO without a writer open at once; on the regular
  // file that is then required it changes nothing.
  base::Result<std::unique_ptr<ReadableFile>> OpenRegular(
      const std::string& path) override {
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return osError("open", path, errno);
    auto file = std::make_unique<OsFile>(fd, path);
    struct stat st;
    if (::fstat(fd, &st) != 0) return osError("open", path, errno);
    if (!S_ISREG(st.st_mode)) return notRegularError(path);
    return std::unique_ptr<ReadableFile>(std::move(file));
  }

  std::optional<base::FileStatus> Stat(const std::string& path) override {
    return base::statusOf(path);
  }

  // Sizes the buffer from the file's length, so a large file is read with
  // one allocation and no copy.
  base::Result<base::Bytes> ReadFile(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return osError("open", path, errno);
    OsFile file(fd, path);
    return readWhole(file, base::initialReadSize(fd));
  }
};

}  // namespace

FileSystem& osFileSystem() {
  static FileSystem* fs = new OsFileSystem;  // never destroyed
  return *fs;
}

}  // namespace base
