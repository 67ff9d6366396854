#ifndef OPTS_REPORTING_EVENT_H_
#define OPTS_REPORTING_EVENT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace reporting {

// Who the event is about. Empty members are not sent; a user with every
// member empty is sent as the empty object.
struct User {
  std::string id{};
  std::string email{};
  std::string ipAddress{};
  std::string username{};

  bool isEmpty() const {
    return id.empty() && email.empty() && ipAddress.empty() && username.empty();
  }
  bool operator==(const User&) const = default;
};

// One named context ("device", "os", "runtime"): member name to a text or an
// integer.
using ContextValue = std::variant<std::string, std::int64_t>;
using Context = std::map<std::string, ContextValue>;

struct SdkPackage {
  std::string name;
  std::string version;
};

struct SdkInfo {
  std::string name;
  std::string version;
  std::vector<std::string> integrations;  // sorted
  std::vector<SdkPackage> packages;
};

// A message event as it is posted to the store endpoint. Texts may hold any
// bytes; the encoding makes them valid UTF-8.
struct Event {
  std::string eventId{};                              // 32 lowercase hex digits
  std::chrono::system_clock::time_point timestamp{};  // the epoch: not sent
  std::string level{};
  std::string message{};
  std::string platform{};
  std::string serverName{};
  std::string release{};
  std::string environment{};
  SdkInfo sdk{};
  std::map<std::string, Context> contexts{};
  std::map<std::string, std::string> tags{};
  User user{};
  std::map<std::string, std::string> modules{};
};

// The most of a text that Sentry keeps, in characters: Unicode code points
// of the text after UTF-8 repair, each byte that is not part of valid UTF-8
// counting as the one U+FFFD it becomes (base::runeCount).
inline constexpr std::size_t maxMessageLength = 8192;
// For each tag value, the user's id, server_name, release and environment;
// Sentry drops a longer tag value whole.
inline constexpr std::size_t maxValueLength = 200;

// The event as one JSON object: UTF-8, no line break at the end. Empty
// members are left out, except "user" and "sdk", which are always objects.
// Every byte that is not part of valid UTF-8 becomes U+FFFD. The message is
// cut to maxMessageLength characters and the texts named above to
// maxValueLength, never inside a UTF-8 sequence, and always the same way, so
// an event with the tool's members stays far below the 1 MB Sentry accepts
// (under 200 KB however long its texts).
std::string encodeEvent(const Event& event);

// 16 random bytes from the kernel made a version-4 UUID, as 32 lowercase hex
// digits without hyphens.
std::string newEventId();

// RFC 3339 in local time with the zone's offset, "Z" when it is zero, and up
// to nine fractional digits with trailing zeros dropped. With TZ=UTC-2 and
// 2024-01-02 03:04:05.120 UTC: "2024-01-02T05:04:05.12+02:00".
std::string formatTimestamp(std::chrono::system_clock::time_point time);

// The contexts that every event carries: "device" (arch as Go names it, e.g.
// "amd64", and num_cpu), "os" (name "linux") and "runtime" (the C++ standard
// library's name and version, and the process's live threads, the processors
// it may run on and its calls into foreign code). Counters are read anew on
// every call.
std::map<std::string, Context> environmentContexts();

// The tool's own module and every library it was built with, to their
// versions. Worked out on the first call; never destroyed.
const std::map<std::string, std::string>& builtModules();

}  // namespace reporting

#endif  // OPTS_REPORTING_EVENT_H_
