#include "base/redact.h"

#include <algorithm>

namespace base {

std::size_t userInfoEnd(std::string_view url, std::size_t start) {
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  return at != std::string_view::npos && at >= start ? at
                                                     : std::string_view::npos;
}

std::string redactDSN(std::string_view dsn) {
  const std::size_t scheme = dsn.find("://");
  if (scheme == std::string_view::npos) return std::string(dsn);
  const std::size_t start = scheme + 3;
  const std::size_t at = userInfoEnd(dsn, start);
  if (at == std::string_view::npos) return std::string(dsn);
  const std::size_t colon = dsn.substr(start, at - start).find(':');
  if (colon == std::string_view::npos || start + colon + 1 == at) {
    return std::string(dsn);
  }
  std::string shown(dsn.substr(0, start + colon + 1));
  shown += "[redacted]";
  shown += dsn.substr(at);
  return shown;
}

}  // namespace base
