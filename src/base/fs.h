#ifndef OPTS_BASE_FS_H_
#define OPTS_BASE_FS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/file_status.h"
#include "base/os_error.h"
#include "base/read_to_end.h"
#include "base/result.h"

namespace base {

// A file opened for reading. Destroying it closes it.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to size bytes into buffer. Gives the number read, 0 at the end
  // of the file, or the error of the read.
  virtual base::Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

// The start of a file, read with a bound: its content (at most the bound's
// number of bytes), whether the file goes on past the bound, and a read that
// failed after the content.
using FilePrefix = base::ReadAll;

// The flows read the configuration files, the live file's journal and the
// host's files through this interface, so that tests can run them on files
// held in memory. Writing is not part of it, and neither are the reads that
// belong to a write: the save reads the file it rewrites, and the recovery
// the journal it writes back, directly (inidoc/save.h). The reader's file
// sources, which only library callers use, read directly too.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens path for reading. The error is the operating system's, as
  // "open PATH: REASON".
  virtual base::Result<std::unique_ptr<ReadableFile>> Open(
      const std::string& path) = 0;
  // Opens path, reads it to the end and closes it.
  virtual base::Result<base::Bytes> ReadFile(const std::string& path);

  // Opens path for reading only when it is a regular file, without ever
  // waiting (a FIFO without a writer does not block). A FIFO, device,
  // directory or socket fails as notRegularError(path) does; other failures
  // are Open's. The default takes every file that Open opens as regular.
  virtual base::Result<std::unique_ptr<ReadableFile>> OpenRegular(
      const std::string& path);

  // What path is, looked at without opening it; nothing when it cannot be
  // looked at. The default knows nothing of any file.
  virtual std::optional<base::FileStatus> Stat(const std::string& path);

  // Opens path with OpenRegular, reads at most limit bytes of it and closes
  // it. Fails only when OpenRegular does; a failed read gives the bytes
  // before it and the error.
  base::Result<FilePrefix> ReadPrefix(const std::string& path,
                                      std::size_t limit);
};

// The operating system's own files. Made on first use, never destroyed.
FileSystem& osFileSystem();

// "open PATH: not a regular file".
base::Error notRegularError(const std::string& path);

}  // namespace base

#endif  // OPTS_BASE_FS_H_
