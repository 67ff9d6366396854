#ifndef OPTS_REPORTING_TRANSPORT_RULES_H_
#define OPTS_REPORTING_TRANSPORT_RULES_H_

// The decisions the transport makes without touching the network: which
// proxy a request goes through, how long a 429 answer holds requests back,
// and what the debug copy hides and escapes. Pure functions; any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reporting {

// The proxy variables, read once. An unset variable and an empty one are
// the same: the empty text.
struct ProxyEnv {
  std::string httpsProxy{};  // HTTPS_PROXY, else https_proxy
  std::string httpProxy{};   // HTTP_PROXY, else http_proxy
  std::string noProxy{};     // NO_PROXY, else no_proxy
};

// Reads the variables from the environment. Races with setenv, so it runs
// on the thread that owns the environment.
ProxyEnv readProxyEnv();

// The proxy for a request to url, in the form libcurl takes: "" for a
// direct connection. An https url takes httpsProxy, an http url httpProxy;
// a proxy given without a scheme is an http one.
//   "https://h/x" with httpsProxy "p:3128" gives "http://p:3128".
//   "http://h/x" with only httpsProxy set gives "".
//   A url that does not parse gives "".
std::string proxyFor(std::string_view url, const ProxyEnv& env);

// True when the comma-separated noProxy list exempts host (no brackets
// around an IPv6 address) at port. An entry is "*" (every host); a domain,
// which also covers its subdomains, with or without a leading "."; an IP
// address; or a CIDR range. Any entry may end in ":port", which must then
// equal port. Names compare without regard to letter case; IP entries match
// only hosts written as addresses.
//   "example.com" and ".example.com" both exempt example.com and
//   a.example.com, not badexample.com; "10.0.0.0/8" exempts 10.1.2.3;
//   "[::1]:8080" exempts ::1 at port 8080 only.
bool isProxyExempt(std::string_view noProxy, std::string_view host, int port);

// An RFC 1123 date as HTTP writes it, "Mon, 02 Jan 2006 15:04:05 GMT".
// Anything else, a date that does not exist included, gives nothing.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text);

// The back-off deadline after a 429 answer at now, from its Retry-After
// value (nothing when the header was missing): a whole number of seconds
// from now, or the date given (a past date ends the back-off at once);
// 60 seconds from now otherwise. Waits beyond 100 years are cut to that.
std::chrono::system_clock::time_point backoffUntil(
    const std::optional<std::string>& retryAfter,
    std::chrono::system_clock::time_point now);

// True when two header names are the same but for ASCII letter case.
bool isSameHeaderName(std::string_view a, std::string_view b);

// The secret key of an X-Sentry-Auth value: everything after its
// ", sentry_secret=" pair name, which is the last; empty without one.
//   "Sentry sentry_key=k, sentry_secret=s,t" gives "s,t".
std::string_view authSecret(std::string_view authValue);

// What a proxy setting holds before the host: everything from after "://"
// (or the start, without one) to its last "@"; empty without "@".
//   "http://u:p@h:1" gives "u:p";  "u:p/q@h" gives "u:p/q".
std::string_view proxyUserInfo(std::string_view proxy);

// Where a request to url goes, as the operator knows it: the URL's
// authority as written, without user-info; "" when url has no "://".
//   "http://127.0.0.1:9000/api/1/store/" gives "127.0.0.1:9000";
//   "https://u:p@[::1]/x" gives "[::1]".
std::string endpointHost(std::string_view url);

// text without what must not be shown: every occurrence of each non-empty
// text in secrets becomes "[redacted]"; then, after every "://", the
// user-info (up to the last "@" before the next "/", "?", "#" or the end) is
// removed. Bytes are left as they are.
//   "proxy 'foo://u:pw@h:1'" gives "proxy 'foo://h:1'".
std::string hideSecrets(std::string_view text,
                        const std::vector<std::string>& secrets);

// One line of what the debug switch writes, made safe to show: hideSecrets,
// then every control byte and byte that is not UTF-8 written as \xHH
// (base::escapeUnprintable).
//   "proxy 'foo://u:pw@h:1'" gives "proxy 'foo://h:1'";
//   "a\r\nb" gives R"(a\x0d\x0ab)".
std::string debugLine(std::string_view text,
                      const std::vector<std::string>& secrets);

// How much of an answer's body the debug switch shows.
inline constexpr std::size_t debugBodyLimit = 64 * 1024;

// The start of body as the debug switch shows it: its first limit bytes,
// with every occurrence of a secret that starts there replaced whole by
// "[redacted]", also one that runs on past the cut; and where body ends past
// the cut but too soon to tell whether a secret starts before it, the part
// that may be its start is hidden too.
// So that no secret shows in part, body should hold the longest secret's
// length more than limit where the answer is that long.
//   ("key=abcdef!", {"abcdef"}, 6) gives "key=[redacted]";
//   ("key=abcd", {"abcdef"}, 6)    gives "key=[redacted]" (may be it);
//   ("key=abx", {"abcdef"}, 6)     gives "key=ab";
//   ("key=abc", {"abcdef"}, 7)     gives "key=abc" (the whole answer).
std::string debugBodyPrefix(std::string_view body,
                            const std::vector<std::string>& secrets,
                            std::size_t limit);

}  // namespace reporting

#endif  // OPTS_REPORTING_TRANSPORT_RULES_H_
