#ifndef OPTS_REPORTING_DSN_H_
#define OPTS_REPORTING_DSN_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace reporting {

// The client's identification, sent in X-Sentry-Auth and in every event's
// sdk member: "korv.native" and the tool's version.
std::string_view clientName();
std::string_view clientVersion();

// A parsed data source name such as
//   https://public:secret@sentry.example.com:9000/prefix/42
struct Dsn {
  std::string scheme;      // "http" or "https", lower case
  std::string publicKey;   // never empty
  std::string secretKey;   // may be empty
  std::string host;        // without port; an IPv6 address without brackets
  int port = 0;            // the scheme's default (443, 80) when not given
  std::string pathPrefix;  // "" or "/prefix" ("//8" gives "/"), decoded
  std::int64_t projectId = 0;
};

// Parses text as a DSN. Every refusal reads
// "[Sentry] DsnParseError: " followed by the first failing check's reason:
//   "invalid url: <what the URL parser found>"   (a bad escape, a control
//                           byte, also escaped; an escaped ASCII byte other
//                           than "%25" in the host...)
//   "invalid scheme"        the scheme is not http or https (any case)
//   "empty username"        no public key before "@"
//   "empty host"
//   "invalid port"          the port does not convert to an integer
//   "empty project id"      the path is empty or "/"
//   "invalid project id"    the last path segment is not an integer ("/8/")
// Query and fragment are ignored.
base::Result<Dsn> parseDsn(std::string_view text);

// Where events are posted: scheme, host, the port only when it is not the
// scheme's default, the path prefix (escaped again where a path needs it)
// and "/api/<project>/store/".
//   https://k@h:443/sentry/008 gives "https://h/sentry/api/8/store/";
//   https://k@h/a%3Fb/8 gives "https://h/a%3Fb/api/8/store/".
std::string storeEndpoint(const Dsn& dsn);

// The X-Sentry-Auth value for a request made at now:
//   "Sentry sentry_version=7, sentry_timestamp=<unix seconds>,
//    sentry_client=<name>/<version>, sentry_key=<public>"
// followed by ", sentry_secret=<secret>" when the DSN has a secret key.
std::string authHeader(const Dsn& dsn,
                       std::chrono::system_clock::time_point now);

}  // namespace reporting

#endif  // OPTS_REPORTING_DSN_H_
