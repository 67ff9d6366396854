#include "base/diagnostics.h"

#include <cstdlib>

#include "base/text.h"

namespace base {

bool isDebugEnabled() {
  const char* value = std::getenv(debugVariable);
  return value != nullptr && *value != '\0';
}

void Diagnostics::say(std::string_view text) {
  stream << "korv-php-opts: " << escapeUnprintable(text) << "\n";
}

}  // namespace base
