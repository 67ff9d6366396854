#ifndef OPTS_BASE_REDACT_H_
#define OPTS_BASE_REDACT_H_

#include <cstddef>
#include <string>
#include <string_view>

// What a URL's user-info may hide, for every place that shows a URL.
namespace base {

// The position of the "@" that ends the user-info of the URL whose authority
// starts at start (just after its "://"): the last "@" before the first
// "/", "?" or "#", or the end; npos when the authority has none.
//   ("https://pub:sec@host/1", 8) gives 15;  ("https://host/a@b", 8) npos.
std::size_t userInfoEnd(std::string_view url, std::size_t start);

// dsn with the secret key of its user part replaced by "[redacted]":
//   "https://pub:sec@host/1" gives "https://pub:[redacted]@host/1";
//   "https://pub@host/1" and texts that are no URL are given unchanged.
std::string redactDSN(std::string_view dsn);

}  // namespace base

#endif  // OPTS_BASE_REDACT_H_
