/*
 * Copies, sizes and reads files for the harness, leaving the copying to the kernel so that no
 * copied content passes through this process's memory.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

std::string errnoText(const std::string& what, const std::string& path,
                      int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

base::Status copyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::plainError(errnoText("open", from, errno));
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return base::plainError(errnoText("create", to, e));
  }
  base::Status status;
  for (;;) {
    // Without an offset pointer sendfile reads on from in's own position, so repeated calls
    // continue where the last one stopped, until 0 marks the end of the input.
    ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = base::plainError(errnoText("copy to", to, errno));
      break;
    }
    if (n == 0) break;
  }
  ::close(in);
  // Some write errors show only at close; an earlier copy error is kept, being the cause.
  if (::close(out) != 0 && status.ok())
    status = base::plainError(errnoText("close", to, errno));
  return status;
}

long long fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace bench
