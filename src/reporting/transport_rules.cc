/*
 * Makes the transport's decisions that need no network: which proxy a URL goes through, how long
 * to pause after a refusal, and what to hide before text is shown. For a proxy, the URL is split
 * into scheme, host and port, and the host is then held against each exemption entry. For a pause,
 * a Retry-After value becomes a deadline, bounded so that time arithmetic stays in range. For
 * shown text, known secrets are replaced first and user-info is then cut from URLs. No state is
 * kept between calls; the environment is read only when the proxy settings are collected.
 */
#include "reporting/transport_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/redact.h"
#include "base/text.h"
#include "reporting/authority.h"

namespace reporting {
namespace {

using std::chrono::system_clock;

// Applies when Retry-After is absent or is neither a date nor a whole number.
constexpr std::chrono::seconds defaultBackoff{60};
// Retry-After values beyond this are taken as this, so that adding them to
// a time point cannot overflow.
constexpr std::chrono::seconds longestBackoff{
    std::chrono::hours(24 * 365 * 100)};

// The upper-case name wins, and a variable that is set but empty counts as unset, so the
// lower-case one is still tried.
std::string envValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// Changes A to Z only, so the result does not depend on the process's locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// HTTP's optional white space: spaces and tabs only.
std::string_view trimOws(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

struct UrlTarget {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
  int port = 0;
};

// The authority of url, after "://" and without user-info; nothing when
// url has no "://".
std::optional<std::string_view> authorityOf(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

std::optional<UrlTarget> parseUrl(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  const std::optional<std::string_view> authority = authorityOf(url);
  if (!authority || schemeEnd == 0) return std::nullopt;
  UrlTarget target;
  target.scheme = asciiLower(url.substr(0, schemeEnd));

  const std::optional<HostPort> split = splitHostPort(*authority);
  if (!split || split->host.empty()) return std::nullopt;
  target.host = asciiLower(split->host);

  // An absent port and an empty one are treated alike and take the scheme's default; with a scheme
  // other than http or https the port stays 0.
  const std::string_view port = split->port.value_or("");
  if (!port.empty()) {
    auto number = base::parseInteger<int>(port);
    if (!number || *number > 65535) return std::nullopt;
    target.port = *number;
  } else if (target.scheme == "https") {
    target.port = 443;
  } else if (target.scheme == "http") {
    target.port = 80;
  }
  return target;
}

// An IPv4 or IPv6 address as network-order bytes; size 4 or 16.
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 0;
};

// Gives nothing for text that is not an address, which is how callers tell host names from
// addresses.
std::optional<IpAddress> parseIp(std::string_view text) {
  const std::string copy(text);  // inet_pton needs a terminated string
  IpAddress ip;
  if (inet_pton(AF_INET, copy.c_str(), ip.bytes.data()) == 1) {
    ip.size = 4;
    return ip;
  }
  if (inet_pton(AF_INET6, copy.c_str(), ip.bytes.data()) == 1) {
    ip.size = 16;
    return ip;
  }
  return std::nullopt;
}

bool samePrefix(const IpAddress& a, const IpAddress& b, int bits) {
  if (a.size != b.size) return false;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

// A final dot only marks a name as fully qualified, so "example.com." and "example.com" must
// compare equal.
std::string_view stripTrailingDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

// Needs a non-empty entry, because its first character is read unchecked, and a host already in
// lower case without its trailing dot. The entry is tried as a range, then as an address, then as
// a domain name.
bool entryMatches(std::string_view entry, std::string_view host,
                  const std::optional<IpAddress>& hostIp, int port) {
  if (entry == "*") return true;

  // Split off ":port". An entry with more than one colon and no brackets is
  // a bare IPv6 address or range and has no port.
  std::string_view name = entry;
  std::optional<std::string_view> entryPort;
  if (entry.front() == '[' ||
      std::count(entry.begin(), entry.end(), ':') == 1) {
    const std::optional<HostPort> split = splitHostPort(entry);
    if (!split) return false;
    name = split->host;
    entryPort = split->port;
  }
  // An entry without a port covers every port; "example.com:8080" covers port 8080 alone.
  if (entryPort) {
    auto number = base::parseInteger<int>(*entryPort);
    if (!number || *number != port) return false;
  }
  if (name.empty()) return false;

  if (const std::size_t slash = name.find('/');
      slash != std::string_view::npos) {
    auto range = parseIp(name.substr(0, slash));
    auto bits = base::parseInteger<int>(name.substr(slash + 1));
    if (!range || !bits || !hostIp) return false;
    // An IPv4 range allows at most 4 * 8 = 32 bits, so "/33" is refused here before samePrefix
    // relies on the count.
    if (*bits > static_cast<int>(range->size * 8)) return false;
    return samePrefix(*range, *hostIp, *bits);
  }
  // Comparing bytes instead of text lets two spellings of one address match, such as "::1" and
  // "0:0:0:0:0:0:0:1".
  if (auto ip = parseIp(name)) {
    return hostIp && hostIp->size == ip->size &&
           std::memcmp(hostIp->bytes.data(), ip->bytes.data(), ip->size) == 0;
  }
  if (hostIp) return false;  // a name never covers an address

  // "*.example.com" loses its star here and its dot on the next line, so it ends up the same as
  // ".example.com" and "example.com". All three therefore cover the domain itself as well as its
  // subdomains.
  if (name.substr(0, 2) == "*.") name.remove_prefix(1);
  if (name.front() == '.') name.remove_prefix(1);
  name = stripTrailingDot(name);
  // Entries such as "*." or "." have nothing left by now.
  if (name.empty()) return false;
  const std::string domain = asciiLower(name);
  if (host == domain) return true;
  // The match must begin at a label boundary: in "api.example.com" the character before
  // "example.com" is a dot, whereas in "myexample.com" it is "y". Requiring a longer host first
  // keeps that index from wrapping below zero.
  return host.size() > domain.size() &&
         host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

ProxyEnv readProxyEnv() {
  ProxyEnv env;
  env.httpsProxy = envValue("HTTPS_PROXY", "https_proxy");
  env.httpProxy = envValue("HTTP_PROXY", "http_proxy");
  env.noProxy = envValue("NO_PROXY", "no_proxy");
  return env;
}

std::string proxyFor(std::string_view url, const ProxyEnv& env) {
  auto target = parseUrl(url);
  if (!target) return "";
  std::string_view proxy;
  if (target->scheme == "https") {
    proxy = env.httpsProxy;
  } else if (target->scheme == "http") {
    proxy = env.httpProxy;
  }
  proxy = trimOws(proxy);
  // Tested after trimming, so a value of blanks alone means no proxy.
  if (proxy.empty()) return "";
  if (isProxyExempt(env.noProxy, target->host, target->port)) return "";
  if (proxy.find("://") == std::string_view::npos) {
    return "http://" + std::string(proxy);
  }
  return std::string(proxy);
}

bool isProxyExempt(std::string_view noProxy, std::string_view host, int port) {
  const std::string lowerHost = asciiLower(stripTrailingDot(host));
  // Parsed once, as each entry is compared with the same host.
  const auto hostIp = parseIp(lowerHost);
  while (!noProxy.empty()) {
    const std::size_t comma = noProxy.find(',');
    const std::string entry = asciiLower(trimOws(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? std::string_view()
                                              : noProxy.substr(comma + 1);
    // Stray commas, as in "a,,b", leave empty entries, which entryMatches cannot take.
    if (!entry.empty() && entryMatches(entry, lowerHost, hostIp, port)) {
      return true;
    }
  }
  return false;
}

std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text) {
  // "Mon, 02 Jan 2006 15:04:05 GMT": every field at a fixed place.
  static constexpr const char* days[] = {"Mon", "Tue", "Wed", "Thu",
                                         "Fri", "Sat", "Sun"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr",
                                           "May", "Jun", "Jul", "Aug",
                                           "Sep", "Oct", "Nov", "Dec"};
  // The length is tested first, so that the fixed positions read here and below are all within the
  // text.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' ||
      text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
      text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  // The day name has to be a real one but is not compared with the date.
  bool isDay = false;
  for (const char* day : days)
    isDay = isDay || equalsIgnoringCase(text.substr(0, 3), day);
  unsigned month = 0;
  for (unsigned i = 0; i < 12; ++i) {
    if (equalsIgnoringCase(text.substr(8, 3), months[i])) month = i + 1;
  }
  auto mday = base::parseInteger<int>(text.substr(5, 2));
  auto year = base::parseInteger<int>(text.substr(12, 4));
  auto hour = base::parseInteger<int>(text.substr(17, 2));
  auto minute = base::parseInteger<int>(text.substr(20, 2));
  auto second = base::parseInteger<int>(text.substr(23, 2));
  if (!isDay || month == 0 || !mday || !year || !hour || !minute || !second ||
      *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(month),
                                         std::chrono::day(*mday)};
  // Refuses days the month lacks, such as 30 Feb, which the field checks above let through.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) +
         std::chrono::minutes(*minute) + std::chrono::seconds(*second);
}

// Turns a Retry-After value into a point in time: "120" gives now plus 120 seconds, while a
// missing value, "soon" or "-5" gives now plus 60. A date already past is returned as it is, and a
// deadline in the past causes no pause.
system_clock::time_point backoffUntil(
    const std::optional<std::string>& retryAfter,
    system_clock::time_point now) {
  if (!retryAfter) return now + defaultBackoff;
  const std::string_view value = trimOws(*retryAfter);
  if (auto date = parseHttpDate(value)) {
    // A date is kept in whole seconds until it is known to fit the clock.
    if (*date - std::chrono::floor<std::chrono::seconds>(now) >
        longestBackoff) {
      return now + longestBackoff;
    }
    // Dates before 1970 become the epoch, because a far earlier one might not fit the clock's
    // finer units.
    if (*date < std::chrono::sys_seconds()) return system_clock::time_point();
    return std::chrono::time_point_cast<system_clock::duration>(*date);
  }
  if (!value.empty() &&
      value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Too many digits for an int is still a whole number: a very long wait.
    auto seconds = base::parseInteger<int>(value);
    const std::chrono::seconds delay =
        seconds ? std::min<std::chrono::seconds>(std::chrono::seconds(*seconds),
                                                 longestBackoff)
                : longestBackoff;
    return now + delay;
  }
  return now + defaultBackoff;
}

bool isSameHeaderName(std::string_view a, std::string_view b) {
  return equalsIgnoringCase(a, b);
}

// Takes everything after the pair's name, so the secret has to be the last pair. The result points
// into authValue and is valid only as long as that text.
std::string_view authSecret(std::string_view authValue) {
  // Neither key may hold ",", so this pair name can only be the header's own.
  static constexpr std::string_view name = ", sentry_secret=";
  const std::size_t start = authValue.find(name);
  if (start == std::string_view::npos) return {};
  return authValue.substr(start + name.size());
}

std::string_view proxyUserInfo(std::string_view proxy) {
  const std::size_t at = proxy.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::size_t scheme = proxy.substr(0, at).find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  return proxy.substr(start, at - start);
}

std::string endpointHost(std::string_view url) {
  return std::string(authorityOf(url).value_or(""));
}

std::string debugLine(std::string_view text,
                      const std::vector<std::string>& secrets) {
  // Secrets are hidden before escaping, since escaping could alter bytes inside a secret and it
  // would no longer be found.
  return base::escapeUnprintable(hideSecrets(text, secrets));
}

std::string hideSecrets(std::string_view text,
                        const std::vector<std::string>& secrets) {
  static constexpr std::string_view redacted = "[redacted]";
  std::string line(text);
  for (const std::string& secret : secrets) {
    // Empty text is found at every position, so the loop below would insert marks without end.
    if (secret.empty()) continue;
    // The search goes on behind the inserted mark; otherwise a secret that is itself part of
    // "[redacted]" would be found again forever.
    for (std::size_t at = line.find(secret); at != std::string::npos;
         at = line.find(secret, at + redacted.size())) {
      line.replace(at, secret.size(), redacted);
    }
  }
  // A malformed URL (a space, a line break, an unclosed "[" in it) still
  // loses everything up to its last "@", wherever its host would begin.
  std::string shown;
  std::size_t from = 0;
  for (std::size_t scheme;
       (scheme = line.find("://", from)) != std::string::npos;) {
    const std::size_t start = scheme + 3;
    const std::size_t at = base::userInfoEnd(line, start);
    shown.append(line, from, start - from);
    from = at != std::string::npos ? at + 1 : start;
  }
  shown.append(line, from);
  return shown;
}

// Shows the first limit bytes of body with secrets replaced. The limit counts bytes of body, not
// of the result, and a secret that begins before it is replaced whole even when it runs past.
std::string debugBodyPrefix(std::string_view body,
                            const std::vector<std::string>& secrets,
                            std::size_t limit) {
  static constexpr std::string_view redacted = "[redacted]";
  std::string shown;
  std::size_t at = 0, rawFrom = 0;  // rawFrom: where the last plain run began
  while (at < body.size() && at < limit) {
    std::size_t hidden = 0;
    for (const std::string& secret : secrets) {
      if (!secret.empty() && body.substr(at).starts_with(secret)) {
        // The longest match wins, so that a secret which begins another does not leave the other's
        // end visible.
        hidden = std::max(hidden, secret.size());
      }
    }
    if (hidden == 0) {
      shown += body[at++];
      continue;
    }
    shown += redacted;
    at += hidden;
    rawFrom = at;
  }
  // Nothing is left to check when the whole body was shown or when the limit fell inside a secret
  // already replaced.
  if (body.size() <= limit || at > limit) return shown;
  // Cut at limit, in plain text: the longest tail that may begin a secret
  // which the body ends too soon to show whole.
  std::size_t tail = 0;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    // With limit 10, body "abcdefghSEC" and secret "SECRET", k = 2 leaves the rest "SEC", which
    // begins the secret, so the shown "SE" is replaced too. Bounding k by limit - rawFrom keeps
    // the cut within the last plain run, where shown and body match byte for byte; a longer cut
    // would eat into an earlier mark.
    for (std::size_t k = std::min(secret.size() - 1, limit - rawFrom); k > tail;
         --k) {
      const std::string_view rest = body.substr(limit - k);
      if (rest.size() < secret.size() && secret.starts_with(rest)) {
        tail = k;
        break;
      }
    }
  }
  if (tail > 0) {
    shown.resize(shown.size() - tail);
    shown += redacted;
  }
  return shown;
}

}  // namespace reporting
