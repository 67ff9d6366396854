// Feeds arbitrary bytes to the DSN parser. A refusal carries the parser's
// prefix. What is accepted holds the documented fields; gives an endpoint
// on the DSN's host, whose path can carry no query or fragment, and an auth
// header, both free of control bytes; and written back as a DSN (every part
// percent-encoded) parses to the same fields. Its redacted form for the
// usage text hides exactly the secret key that the parser sees.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/redact.h"
#include "base/text.h"
#include "flags.h"
#include "fuzz_target.h"
#include "reporting/dsn.h"

namespace {

using opts::fuzzing::violated;
using reporting::Dsn;

std::string written(const Dsn& dsn) {
  std::string text = dsn.scheme + "://" + base::percentEscaped(dsn.publicKey);
  if (!dsn.secretKey.empty()) text += ":" + base::percentEscaped(dsn.secretKey);
  text += "@";
  // A host may escape only "%" and bytes beyond ASCII.
  constexpr std::string_view subDelims = "!$&'()*+,;=";
  if (dsn.host.find(':') != std::string::npos) {
    text += "[" + base::percentEscaped(dsn.host, std::string(subDelims) + ":") +
            "]";
  } else {
    text += base::percentEscaped(dsn.host, subDelims);
  }
  text += ":" + std::to_string(dsn.port);
  text += base::percentEscaped(dsn.pathPrefix, "/");
  text += "/" + std::to_string(dsn.projectId);
  return text;
}

bool isSame(const Dsn& a, const Dsn& b) {
  return a.scheme == b.scheme && a.publicKey == b.publicKey &&
         a.secretKey == b.secretKey && a.host == b.host && a.port == b.port &&
         a.pathPrefix == b.pathPrefix && a.projectId == b.projectId;
}

// Control bytes would end or split the request line or the header.
bool isSendable(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

int oneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto dsn = reporting::parseDsn(input);
  if (!dsn) {
    if (dsn.error().message.rfind("[Sentry] DsnParseError: ", 0) != 0) {
      violated("refusal without the prefix: " + dsn.error().message);
    }
    return 0;
  }

  if ((dsn->scheme != "http" && dsn->scheme != "https") ||
      dsn->publicKey.empty() || dsn->host.empty() ||
      (!dsn->pathPrefix.empty() && dsn->pathPrefix.front() != '/')) {
    violated("accepted " + base::quote(input) + " with fields out of range");
  }

  // The endpoint must reach the DSN's host, at the DSN's path.
  const std::string endpoint = reporting::storeEndpoint(*dsn);
  const std::string tail = "/api/" + std::to_string(dsn->projectId) + "/store/";
  const std::size_t pathStart = endpoint.find('/', dsn->scheme.size() + 3);
  const std::string_view path =
      std::string_view(endpoint).substr(std::min(pathStart, endpoint.size()));
  if (endpoint.rfind(dsn->scheme + "://", 0) != 0 ||
      dsn->host.find_first_of("/?#@[] ") != std::string::npos ||
      !isSendable(dsn->host) || path.size() < tail.size() ||
      path.substr(path.size() - tail.size()) != tail ||
      path.find_first_of("?# ") != std::string_view::npos ||
      !isSendable(path)) {
    violated("endpoint " + base::quote(endpoint) + " of " + base::quote(input));
  }
  const std::string auth =
      reporting::authHeader(*dsn, std::chrono::system_clock::now());
  if (!isSendable(auth)) violated("auth header " + base::quote(auth));

  // The usage text shows the built-in DSN redacted: exactly the secret key
  // the parser sees must be replaced.
  if (!dsn->secretKey.empty()) {
    std::string redacted = base::redactDSN(input);
    const std::size_t mark = redacted.find("[redacted]");
    if (mark == std::string::npos) {
      violated("secret of " + base::quote(input) + " not redacted");
    } else {
      redacted.replace(mark, 10, "x");
      auto shown = reporting::parseDsn(redacted);
      Dsn want = *dsn;
      want.secretKey = "x";
      if (!shown || !isSame(*shown, want)) {
        violated(base::quote(input) + " redacted is " + base::quote(redacted));
      }
    }
  }

  const std::string again = written(*dsn);
  auto reparsed = reporting::parseDsn(again);
  if (!reparsed) {
    violated(base::quote(again) + " is refused: " + reparsed.error().message);
  } else if (!isSame(*dsn, *reparsed)) {
    violated(base::quote(again) + " parses to other fields than " +
             base::quote(input));
  }
  return 0;
}

}  // namespace

KORV_FUZZ_TARGET(DsnFuzzTest, "dsn", oneInput)
