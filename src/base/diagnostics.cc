#include "base/diagnostics.h"

#include <cstdlib>
#include <string>

#include "base/text.h"

namespace base {

bool isDebugEnabled() {
  const char* value = std::getenv(debugVariable);
  return value != nullptr && *value != '\0';
}

void Diagnostics::say(std::string_view text) {
  // One write, so that a line never mixes with the sender thread's debug
  // copies.
  std::string line = "korv-php-opts: " + escapeUnprintable(text) + "\n";
  stream.stream().write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
}

}  // namespace base
