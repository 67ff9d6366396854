#include "reporting/dsn.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <vector>

#include "base/text.h"

namespace reporting {

std::string_view clientName() { return "korv.native"; }
std::string_view clientVersion() { return KORV_VERSION; }

namespace {

base::Error dsnError(std::string_view reason) {
  return base::plainError("[Sentry] DsnParseError: " + std::string(reason));
}

// The parts of an absolute URL that a DSN uses, percent-decoded.
struct Url {
  std::string scheme;
  std::optional<std::string> user;
  std::string password;
  std::string host;
  bool isBracketed = false;  // the host was written as "[...]"
  std::string port;          // digits only, may be empty
  std::string path;
};

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
bool isUnreservedOrSubDelim(char c) {
  static constexpr std::string_view others = "-._~!$&'()*+,;=";
  return isAlpha(c) || isDigit(c) || others.find(c) != std::string_view::npos;
}

// Decodes %XX escapes; a '%' without two hex digits is refused.
base::Result<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
      return base::plainError("invalid URL escape");
    }
    out +=
        static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port".
base::Status parseHostPort(std::string_view hostPort, Url& url) {
  std::string_view host = hostPort, port;
  const bool bracketed = !hostPort.empty() && hostPort.front() == '[';
  if (bracketed) {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) {
      return base::plainError("missing ']' in host");
    }
    host = hostPort.substr(1, close - 1);
    std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':')
        return base::plainError("invalid port after host");
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = hostPort.rfind(':');
             colon != std::string_view::npos) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  for (char c : port) {
    if (!isDigit(c)) return base::plainError("invalid port after host");
  }
  for (char c : host) {
    if (isUnreservedOrSubDelim(c) || c == '%' || (bracketed && c == ':'))
      continue;
    return base::plainError("invalid character in host name");
  }
  auto decoded = unescape(host);
  if (!decoded) return decoded.error();
  url.host = std::move(*decoded);
  url.isBracketed = bracketed;
  url.port = std::string(port);
  return std::nullopt;
}

// An RFC 3986 reference reduced to what a DSN needs. The error text describes
// the fault and never quotes the URL, which may hold a secret key anywhere
// after the scheme (a DSN without "@" puts it in the port).
base::Result<Url> parseUrl(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      return base::plainError("invalid control character in URL");
    }
  }
  text = text.substr(0, text.find('#'));
  text = text.substr(0, text.find('?'));

  Url url;
  std::string_view rest = text;
  if (!text.empty() && text.front() == ':') {
    return base::plainError("missing protocol scheme");
  }
  if (!text.empty() && isAlpha(text.front())) {
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == ':') {
        url.scheme = std::string(text.substr(0, i));
        rest = text.substr(i + 1);
        break;
      }
      if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') break;
    }
  }
  if (url.scheme.empty() && !rest.empty() && rest.front() != '/') {
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return base::plainError("first path segment in URL cannot contain colon");
    }
  }

  std::string_view path = rest;
  if (rest.substr(0, 2) == "//") {
    const std::string_view afterSlashes = rest.substr(2);
    const std::size_t slash = afterSlashes.find('/');
    std::string_view authority = afterSlashes.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view()
                                           : afterSlashes.substr(slash);
    if (const std::size_t at = authority.rfind('@');
        at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      for (char c : userInfo) {
        if (!isUnreservedOrSubDelim(c) && c != ':' && c != '%') {
          return base::plainError("invalid userinfo");
        }
      }
      const std::size_t colon = userInfo.find(':');
      auto user = unescape(userInfo.substr(0, colon));
      if (!user) return user.error();
      url.user = std::move(*user);
      if (colon != std::string_view::npos) {
        auto password = unescape(userInfo.substr(colon + 1));
        if (!password) return password.error();
        url.password = std::move(*password);
      }
      authority = authority.substr(at + 1);
    }
    if (auto error = parseHostPort(authority, url)) return *error;
  }
  auto decodedPath = unescape(path);
  if (!decodedPath) return decodedPath.error();
  url.path = std::move(*decodedPath);
  return url;
}

// A key goes into X-Sentry-Auth as it is: anything outside printable ASCII
// could end the header line, and "," or "\"" the header's own syntax.
bool isSafeKey(std::string_view key) {
  for (unsigned char c : key) {
    if (c < 0x20 || c > 0x7E || c == ',' || c == '"') return false;
  }
  return true;
}

// The decoded host goes back into the endpoint as it is, so it must not hold
// what would end or re-split the authority there (an unbracketed ":" would
// be bracketed as an IPv6 address; "%" could be decoded once more), nor
// white space, control characters or bytes that are not UTF-8.
bool isSafeHost(std::string_view host, bool isBracketed) {
  if (isBracketed) {
    const std::string copy(host);  // inet_pton needs a terminated string
    unsigned char address[16];
    return inet_pton(AF_INET6, copy.c_str(), address) == 1;
  }
  static constexpr std::string_view structural = "/?#@[]:%\\";
  for (std::size_t pos = 0; pos < host.size();) {
    const base::Rune r = base::decodeRune(host, pos);
    const std::int32_t cp = r.value;  // -1 for a byte that is not UTF-8
    const bool isControl = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    const bool isStructural =
        cp < 0x80 &&
        structural.find(static_cast<char>(cp)) != std::string_view::npos;
    if (isControl || isStructural || base::isWhiteSpaceRune(cp)) return false;
    pos += r.length;
  }
  return true;
}

// "?" or "#" would end the path in the endpoint; control characters have no
// place in a request line. Everything else is re-encoded by storeEndpoint.
bool isSafePath(std::string_view path) {
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F || c == '?' || c == '#') return false;
  }
  return true;
}

// The path as it goes into a URL: what a path segment may hold stays, every
// other byte ("%" included) becomes %XX.
std::string encodePath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    if (isUnreservedOrSubDelim(c) || c == ':' || c == '@' || c == '/') {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
  }
  return out;
}

// A decimal integer with an optional sign and nothing else around it.
template <class Int>
std::optional<Int> parseInteger(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && isDigit(text[1])) {
    text.remove_prefix(1);
  }
  Int value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

base::Result<Dsn> parseDsn(std::string_view text) {
  auto url = parseUrl(text);
  if (!url) return dsnError("invalid url: " + url.error().message);

  Dsn dsn;
  dsn.scheme = base::toLower(url->scheme);
  if (dsn.scheme != "http" && dsn.scheme != "https") {
    return dsnError("invalid scheme");
  }
  if (!url->user || url->user->empty()) return dsnError("empty username");
  if (!isSafeKey(*url->user)) return dsnError("invalid public key");
  if (!isSafeKey(url->password)) return dsnError("invalid secret key");
  dsn.publicKey = *url->user;
  dsn.secretKey = url->password;
  if (url->host.empty()) return dsnError("empty host");
  if (!isSafeHost(url->host, url->isBracketed)) return dsnError("invalid host");
  dsn.host = url->host;
  if (url->port.empty()) {
    dsn.port = dsn.scheme == "https" ? 443 : 80;
  } else if (auto port = parseInteger<int>(url->port)) {
    dsn.port = *port;
  } else {
    return dsnError("invalid port");
  }

  const std::string& path = url->path;
  if (!isSafePath(path)) return dsnError("invalid path");
  if (path.empty() || path == "/") return dsnError("empty project id");
  // "/a/b/8" gives the prefix "/a/b" and the project "8".
  std::vector<std::string_view> pieces;
  std::string_view remaining = std::string_view(path).substr(1);
  for (std::size_t slash;
       (slash = remaining.find('/')) != std::string_view::npos;) {
    pieces.push_back(remaining.substr(0, slash));
    remaining.remove_prefix(slash + 1);
  }
  auto projectId = parseInteger<std::int64_t>(remaining);
  if (!projectId) return dsnError("invalid project id");
  dsn.projectId = *projectId;
  for (std::string_view piece : pieces) {
    dsn.pathPrefix += '/';
    dsn.pathPrefix += piece;
  }
  return dsn;
}

std::string storeEndpoint(const Dsn& dsn) {
  std::string url = dsn.scheme + "://";
  if (dsn.host.find(':') != std::string::npos) {
    url += "[" + dsn.host + "]";
  } else {
    url += dsn.host;
  }
  const int defaultPort = dsn.scheme == "https" ? 443 : 80;
  if (dsn.port != defaultPort) url += ":" + std::to_string(dsn.port);
  url += encodePath(dsn.pathPrefix);
  url += "/api/" + std::to_string(dsn.projectId) + "/store/";
  return url;
}

std::string authHeader(const Dsn& dsn,
                       std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch())
          .count();
  std::string value =
      "Sentry sentry_version=7, sentry_timestamp=" + std::to_string(seconds) +
      ", sentry_client=" + std::string(clientName()) + "/" +
      std::string(clientVersion()) + ", sentry_key=" + dsn.publicKey;
  if (!dsn.secretKey.empty()) value += ", sentry_secret=" + dsn.secretKey;
  return value;
}

}  // namespace reporting
