/*
 * Turns a document into text in memory, writes it over the named file and closes it, stopping at
 * the first failure.
 */
#include "livefile/save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "inidoc/writer.h"
#include "livefile/io.h"

namespace livefile {

base::Status SaveToIndent(const inidoc::File& file, const std::string& filename,
                          std::string_view indent) {
  // Composed before the open, whose O_TRUNC empties the file, so a failure here leaves the old
  // contents alone.
  auto text = inidoc::writeToBuffer(file, indent);
  if (!text) return text.error();
  base::UniqueFd fd(
      ::open(filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return base::osError("open", filename, errno);
  if (const int err = writeAllAt(fd.get(), *text)) {
    return base::osError("write", filename, err);
  }
  // Closed by hand because close can itself report a failed write; release() then keeps the
  // UniqueFd from closing the same number again.
  if (::close(fd.get()) != 0) {
    const int err = errno;
    (void)fd.release();
    return base::osError("close", filename, err);
  }
  (void)fd.release();
  return std::nullopt;
}

base::Status SaveTo(const inidoc::File& file, const std::string& filename) {
  return SaveToIndent(file, filename, "");
}

}  // namespace livefile
