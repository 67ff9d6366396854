#include "base/os_error.h"

#include <cstring>

namespace base {

Error osError(const char* operation, const std::string& path, int err) {
  return plainError(std::string(operation) + " " + path + ": " +
                    std::strerror(err));
}

}  // namespace base
