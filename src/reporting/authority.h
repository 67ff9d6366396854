#ifndef OPTS_REPORTING_AUTHORITY_H_
#define OPTS_REPORTING_AUTHORITY_H_

#include <optional>
#include <string_view>

namespace reporting {

// The host and port of a URL's authority (without user info).
struct HostPort {
  std::string_view host;                 // without brackets
  std::optional<std::string_view> port;  // the text after ":", unchecked
  bool isBracketed = false;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port"; the port is the text
// after the last ":" outside brackets. Gives nothing for a "[" without "]",
// or text after "]" that is not ":port":
//   "example.com:8080" gives example.com and 8080;  "[::1]" gives ::1;
//   "[::1]x" gives nothing.
std::optional<HostPort> splitHostPort(std::string_view authority);

}  // namespace reporting

#endif  // OPTS_REPORTING_AUTHORITY_H_
