/*
 * Splits an authority by slicing the caller's view, so the resulting host and port are valid only
 * as long as that text is.
 */
#include "reporting/authority.h"

namespace reporting {

std::optional<HostPort> splitHostPort(std::string_view authority) {
  HostPort split{authority, std::nullopt, false};
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    split.host = authority.substr(1, close - 1);
    split.isBracketed = true;
    // At most the text's end, so substr cannot throw; "[::1]:" leaves ":" and gives an empty port,
    // not an absent one.
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      split.port = rest.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':');
             colon != std::string_view::npos) {
    split.host = authority.substr(0, colon);
    split.port = authority.substr(colon + 1);
  }
  return split;
}

}  // namespace reporting
