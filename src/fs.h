#ifndef OPTS_FS_H_
#define OPTS_FS_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/os_error.h"
#include "base/result.h"

namespace opts {

// A file opened for reading. Destroying it closes it.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to size bytes into buffer. Gives the number read, 0 at the end
  // of the file, or the error of the read.
  virtual base::Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

// Every read of the tool goes through this interface, so that tests can run
// the flows on files held in memory. Writing is not part of it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens path for reading. The error is the operating system's, as
  // "open PATH: REASON".
  virtual base::Result<std::unique_ptr<ReadableFile>> Open(
      const std::string& path) = 0;
  // Opens path, reads it to the end and closes it.
  virtual base::Result<std::string> ReadFile(const std::string& path);
};

// The operating system's own files. Made on first use, never destroyed.
FileSystem& osFileSystem();

// "open PATH: REASON" for the errno value err.
using base::osError;

}  // namespace opts

#endif  // OPTS_FS_H_
