#include "base/result.h"

#include <string_view>

namespace base {

std::string errorLine(const Error& error) {
  std::string_view message = error.message;
  if (message.ends_with('\n')) {
    message.remove_suffix(1);
    if (message.ends_with('\r')) message.remove_suffix(1);
  }
  std::string line;
  if (!error.path.empty()) {
    line = error.path;
    if (error.line > 0) line += ":" + std::to_string(error.line);
    line += ": ";
  }
  line += message;
  return line;
}

}  // namespace base
