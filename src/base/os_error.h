#ifndef OPTS_BASE_OS_ERROR_H_
#define OPTS_BASE_OS_ERROR_H_

#include <string>

#include "base/result.h"

namespace base {

// The operating system's error err for an operation on path, as
// "OPERATION PATH: REASON", e.g. "open /etc/x: No such file or directory".
Error osError(const char* operation, const std::string& path, int err);

}  // namespace base

#endif  // OPTS_BASE_OS_ERROR_H_
