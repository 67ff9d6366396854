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
  std::string pathPrefix;  // "" or "/prefix", percent-decoded
  std::int64_t projectId = 0;
};

// Parses text as a DSN. Every refusal reads
// "[Sentry] DsnParseError: " followed by the first failing check's reason,
// which never quotes the DSN:
//   "invalid url: <what the URL parser found>"   (bad escape, control byte...)
//   "invalid scheme"        the scheme is not http or https (any case)
//   "empty username"        no public key before "@"
//   "invalid public key"    the decoded key holds a byte outside printable
//   "invalid secret key"    ASCII, "," or "\"" ("pub%0d%0aX:1", "a%2Cb")
//   "empty host"
//   "invalid host"          the decoded host holds / ? # @ [ ] : % \, white
//                           space, a control character or a byte that is not
//                           UTF-8 ("h%2Fx", "evil%40h"); "[...]" must hold an
//                           IPv6 address
//   "invalid port"          the port does not convert to an integer
//   "invalid path"          the decoded path holds ? # or a control character
//   "empty project id"      the path is empty or "/"
//   "invalid project id"    the last path segment is not an integer ("/8/")
// Query and fragment are ignored. Everything but the scheme is kept
// percent-decoded.
base::Result<Dsn> parseDsn(std::string_view text);

// Where events are posted: scheme, host, the port only when it is not the
// scheme's default, the path prefix percent-encoded again and
// "/api/<project>/store/". Nothing in a parsed DSN can move the request
// elsewhere or add to its query.
//   https://k@h:443/sentry/008 gives "https://h/sentry/api/8/store/".
//   https://k@h/a%20b%25/8 gives "https://h/a%20b%25/api/8/store/".
std::string storeEndpoint(const Dsn& dsn);

// The X-Sentry-Auth value for a request made at now:
//   "Sentry sentry_version=7, sentry_timestamp=<unix seconds>,
//    sentry_client=<name>/<version>, sentry_key=<public>"
// followed by ", sentry_secret=<secret>" when the DSN has a secret key.
std::string authHeader(const Dsn& dsn,
                       std::chrono::system_clock::time_point now);

}  // namespace reporting

#endif  // OPTS_REPORTING_DSN_H_
