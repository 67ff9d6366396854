// Builds an event from arbitrary bytes and encodes it. The encoding must be
// one JSON object of valid UTF-8, checked by another decoder than the one
// the encoder uses, that gives back every text with each byte that is not
// part of valid UTF-8 replaced by U+FFFD (and cut to its limit where it has
// one, counted in characters after that repair), and leaves out the empty
// members except "user" and "sdk".
//
// The input is split at the byte 0x1e into the texts of the event, in the
// order of its members; pieces after the last member pair up as tags,
// modules and members of a context, in turn.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <utf8proc.h>

#include "base/text.h"
#include "fuzz_target.h"
#include "reporting/event.h"

namespace {

using nlohmann::json;
using opts::fuzzing::split;
using opts::fuzzing::violated;
using reporting::Event;

// Each byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::string repaired(std::string_view text) {
  // A sequence cut short costs one U+FFFD per byte: E2 82 without its third byte fails at E2, then
  // again at 82, and gives two.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    utf8proc_int32_t cp;
    const utf8proc_ssize_t n = utf8proc_iterate(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    }
  }
  return out;
}

Event eventFrom(std::string_view input) {
  const std::vector<std::string> texts = split(input, '\x1e');
  Event event;
  // The order of this array is the input format: moving an entry changes what every saved corpus
  // input means. Fields beyond the last piece keep their defaults.
  std::string* const fields[] = {
      &event.message,      &event.level,      &event.eventId,
      &event.serverName,   &event.release,    &event.environment,
      &event.platform,     &event.sdk.name,   &event.sdk.version,
      &event.user.id,      &event.user.email, &event.user.ipAddress,
      &event.user.username};
  std::size_t next = 0;
  for (std::string* field : fields) {
    if (next < texts.size()) *field = texts[next++];
  }
  // The hash runs over the whole input, separators included, so equal inputs give equal times and
  // numbers. The multiplication wraps, which is well defined for unsigned types.
  std::uint64_t hash = 1469598103934665603u;  // FNV-1a
  for (char c : input) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  // Some instant from 1970 to 2255, to the nanosecond.
  const auto since = std::chrono::seconds(hash % 9000000000u) +
                     std::chrono::nanoseconds((hash >> 34) % 1000000000u);
  // Just under 9,000,000,000 s is about 9.0e18 ns, which still fits a signed 64-bit count of
  // nanoseconds (limit about 9.22e18). The cast drops digits that a coarser clock cannot hold.
  event.timestamp = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
  // With 18 pieces, 0 to 12 fill the fields, 13 and 14 make a tag, 15 and 16 a module, and 17 is
  // left over for the integrations.
  for (std::size_t turn = 0; next + 1 < texts.size(); ++turn, next += 2) {
    const std::string& key = texts[next];
    const std::string& value = texts[next + 1];
    switch (turn % 4) {
      case 0:
        // A repeated key overwrites the earlier value.
        event.tags[key] = value;
        break;
      case 1:
        event.modules[key] = value;
        break;
      case 2:
        event.contexts["device"][key] = value;
        break;
      default:
        // Only the length of the value counts here. The remainder keeps the shift below 64, since
        // shifting by the full width is undefined; a shift of 0 keeps the top bit, so negative
        // numbers occur too.
        event.contexts["runtime"][key] =
            static_cast<std::int64_t>(hash >> (value.size() % 64));
    }
  }
  if (next < texts.size()) event.sdk.integrations.push_back(texts[next]);
  return event;
}

// The first limit characters of valid UTF-8.
std::string firstCharacters(std::string text, std::size_t limit) {
  // Counts code points, not bytes: for a limit of 2, a two-byte character followed by a three-byte
  // one ends the text at byte 5.
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size() && count < limit; ++count) {
    utf8proc_int32_t cp;
    // The text must already be repaired: on an invalid byte the call returns a negative error,
    // which the cast would turn into a huge step.
    end += static_cast<std::size_t>(utf8proc_iterate(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data() + end),
        static_cast<utf8proc_ssize_t>(text.size() - end), &cp));
  }
  text.resize(end);
  return text;
}

// Repair leaves valid text alone, a genuine U+FFFD included, so any difference means an invalid
// byte.
bool isValidUtf8(std::string_view text) { return repaired(text) == text; }

void checkText(const json& object, const char* name, const std::string& want,
               std::size_t limit = SIZE_MAX, bool isAlwaysSent = false) {
  auto it = object.find(name);
  if (want.empty() && !isAlwaysSent) {
    if (it != object.end()) violated(std::string("empty ") + name + " sent");
    return;
  }
  // The order matters: the type is tested before get, which throws on a value that is not a
  // string.
  if (it == object.end() || !it->is_string() ||
      it->get<std::string>() != firstCharacters(repaired(want), limit)) {
    violated(std::string(name) + " is not " + base::quote(want) +
             " repaired and cut");
  }
}

json expectedStrings(const std::map<std::string, std::string>& map,
                     std::size_t valueLimit = SIZE_MAX) {
  json object = json::object();
  for (const auto& [key, value] : map) {
    // Different keys can become equal once repaired, as FE and FF both do. The later one in map
    // order wins, just as the JSON parser keeps the last of repeated names.
    object[repaired(key)] = firstCharacters(repaired(value), valueLimit);
  }
  return object;
}

json expectedContexts(const std::map<std::string, reporting::Context>& map) {
  json object = json::object();
  for (const auto& [name, context] : map) {
    json members = json::object();
    for (const auto& [key, value] : context) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        members[repaired(key)] = repaired(*text);
      } else {
        // The parser stores non-negative numbers as unsigned, but json compares integers by value,
        // so the signed number here still matches.
        members[repaired(key)] = std::get<std::int64_t>(value);
      }
    }
    // The name needs no repair because eventFrom uses only fixed ASCII context names.
    object[name] = members;
  }
  return object;
}

void checkMap(const json& object, const char* name, const json& want) {
  auto it = object.find(name);
  if (want.empty()) {
    if (it != object.end()) violated(std::string("empty ") + name + " sent");
  } else if (it == object.end() || *it != want) {
    violated(std::string(name) + " differs");
  }
}

int oneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Event event = eventFrom(input);
  const std::string encoded = reporting::encodeEvent(event);

  if (!isValidUtf8(encoded)) violated("encoding is not valid UTF-8");
  // With exceptions off, a syntax error yields a discarded value instead of a throw.
  const json object = json::parse(encoded, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    violated("encoding is not one JSON object: " + base::quote(encoded));
    // Under replay violated() returns, so the function has to stop here itself.
    return 0;
  }
  // The parser accepts trailing whitespace, so a final line feed is caught only here. The text
  // cannot be empty, as that would have been discarded above.
  if (encoded.back() != '}') violated("encoding ends after the object");

  using reporting::maxMessageLength;
  using reporting::maxValueLength;
  checkText(object, "message", event.message, maxMessageLength);
  checkText(object, "level", event.level, maxValueLength);
  checkText(object, "event_id", event.eventId, maxValueLength);
  checkText(object, "server_name", event.serverName, maxValueLength);
  checkText(object, "release", event.release, maxValueLength);
  checkText(object, "environment", event.environment, maxValueLength);
  checkText(object, "platform", event.platform, maxValueLength);

  // A fraction has one to nine digits and no trailing zero: ".5" matches, ".50" does not, and a
  // whole second has no fraction.
  static const re2::RE2 rfc3339(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d))",
      re2::RE2::Quiet);
  auto timestamp = object.find("timestamp");
  // A time exactly at the epoch is not checked, whether or not it is sent.
  if (event.timestamp.time_since_epoch().count() != 0 &&
      (timestamp == object.end() || !timestamp->is_string() ||
       !re2::RE2::FullMatch(timestamp->get<std::string>(), rfc3339))) {
    violated("timestamp is not RFC 3339");
  }

  auto user = object.find("user");
  if (user == object.end() || !user->is_object()) {
    violated("user is not an object");
  } else {
    // Of the user's texts only the id is cut; the others must come back at full length.
    checkText(*user, "id", event.user.id, maxValueLength);
    checkText(*user, "email", event.user.email);
    checkText(*user, "ip_address", event.user.ipAddress);
    checkText(*user, "username", event.user.username);
  }
  auto sdk = object.find("sdk");
  if (sdk == object.end() || !sdk->is_object()) {
    violated("sdk is not an object");
  } else {
    checkText(*sdk, "name", event.sdk.name, SIZE_MAX, true);
    checkText(*sdk, "version", event.sdk.version, SIZE_MAX, true);
    json integrations = json::array();
    for (const std::string& name : event.sdk.integrations) {
      integrations.push_back(repaired(name));
    }
    // A missing member reads as null, which differs from any array, so leaving out a non-empty
    // list is reported as well.
    if (!integrations.empty() &&
        sdk->value("integrations", json()) != integrations) {
      violated("sdk integrations differ");
    }
  }

  // The limit applies to tag values, not to tag keys; module and context texts are expected uncut.
  checkMap(object, "tags", expectedStrings(event.tags, maxValueLength));
  checkMap(object, "modules", expectedStrings(event.modules));
  checkMap(object, "contexts", expectedContexts(event.contexts));
  return 0;
}

}  // namespace

// Under replay "event" is also the corpus directory's name, so the two must be renamed together.
KORV_FUZZ_TARGET(EventFuzzTest, "event", oneInput)
