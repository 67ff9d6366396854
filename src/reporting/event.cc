#include "reporting/event.h"

#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace reporting {

namespace {

using nlohmann::json;

std::string utf8(const std::string& text) { return base::toValidUtf8(text); }

// Cut before the repair: an invalid byte counts as the one character it
// becomes.
std::string cut(const std::string& text, std::size_t maxLength) {
  return base::toValidUtf8(base::runePrefix(text, maxLength));
}

json encodeStrings(const std::map<std::string, std::string>& map) {
  json object = json::object();
  for (const auto& [key, value] : map) object[utf8(key)] = utf8(value);
  return object;
}

json encodeContexts(const std::map<std::string, Context>& contexts) {
  json object = json::object();
  for (const auto& [name, context] : contexts) {
    json members = json::object();
    for (const auto& [key, value] : context) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        members[utf8(key)] = utf8(*text);
      } else {
        members[utf8(key)] = std::get<std::int64_t>(value);
      }
    }
    object[utf8(name)] = std::move(members);
  }
  return object;
}

json encodeTags(const std::map<std::string, std::string>& tags) {
  json object = json::object();
  for (const auto& [key, value] : tags) {
    object[utf8(key)] = cut(value, maxValueLength);
  }
  return object;
}

json encodeUser(const User& user) {
  json object = json::object();
  if (!user.id.empty()) object["id"] = cut(user.id, maxValueLength);
  if (!user.email.empty()) object["email"] = utf8(user.email);
  if (!user.ipAddress.empty()) object["ip_address"] = utf8(user.ipAddress);
  if (!user.username.empty()) object["username"] = utf8(user.username);
  return object;
}

json encodeSdk(const SdkInfo& sdk) {
  json object = json::object();
  object["name"] = utf8(sdk.name);
  object["version"] = utf8(sdk.version);
  if (!sdk.integrations.empty()) {
    json names = json::array();
    for (const std::string& name : sdk.integrations)
      names.push_back(utf8(name));
    object["integrations"] = std::move(names);
  }
  if (!sdk.packages.empty()) {
    json packages = json::array();
    for (const SdkPackage& package : sdk.packages) {
      packages.push_back(
          {{"name", utf8(package.name)}, {"version", utf8(package.version)}});
    }
    object["packages"] = std::move(packages);
  }
  return object;
}

// The processor architecture the program was built for, in the short
// lower-case names the reports use: "amd64" for x86-64, "386" for 32-bit
// x86, "arm64" for AArch64, and the like.
const char* archName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__i386__)
  return "386";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__arm__)
  return "arm";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64le";
#elif defined(__powerpc64__)
  return "ppc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__loongarch64)
  return "loong64";
#elif defined(__mips64) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "mips64le";
#elif defined(__mips64)
  return "mips64";
#elif defined(__mips__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "mipsle";
#elif defined(__mips__)
  return "mips";
#else
  return "unknown";
#endif
}

std::string runtimeName() {
#if defined(_LIBCPP_VERSION)
  return "libc++";
#elif defined(__GLIBCXX__)
  return "libstdc++";
#else
  return "c++";
#endif
}

// libstdc++ has only a major release number and the date of its snapshot.
std::string runtimeVersion() {
#if defined(_LIBCPP_VERSION)
  return std::to_string(_LIBCPP_VERSION);
#elif defined(__GLIBCXX__)
  return std::to_string(_GLIBCXX_RELEASE) + " (" + std::to_string(__GLIBCXX__) +
         ")";
#else
  return std::to_string(__cplusplus);
#endif
}

// Each thread of the process has an entry under /proc/self/task.
std::int64_t liveThreads() {
  std::error_code error;
  std::int64_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count > 0 ? count : 1;
}

std::int64_t usableProcessors() {
  for (int size = 1024; size <= 1 << 20; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count > 0 ? count : 1;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
  return 1;
}

std::int64_t logicalProcessors() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? count : 1;
}

}  // namespace

std::string encodeEvent(const Event& event) {
  json object = json::object();
  auto putText = [&object](const char* name, const std::string& value,
                           std::size_t maxLength = maxValueLength) {
    if (!value.empty()) object[name] = cut(value, maxLength);
  };
  putText("event_id", event.eventId);
  if (event.timestamp.time_since_epoch().count() != 0) {
    object["timestamp"] = formatTimestamp(event.timestamp);
  }
  putText("level", event.level);
  putText("message", event.message, maxMessageLength);
  putText("platform", event.platform);
  putText("server_name", event.serverName);
  putText("release", event.release);
  putText("environment", event.environment);
  object["sdk"] = encodeSdk(event.sdk);
  if (!event.contexts.empty())
    object["contexts"] = encodeContexts(event.contexts);
  if (!event.tags.empty()) object["tags"] = encodeTags(event.tags);
  object["user"] = encodeUser(event.user);
  if (!event.modules.empty()) object["modules"] = encodeStrings(event.modules);
  // Every text was made valid above; replace is only a guard against a
  // throwing dump.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string newEventId() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled < sizeof bytes) {
    // Kernels without getrandom(2): fall back to the library's device source.
    std::random_device device;
    for (std::size_t i = filled; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(device());
    }
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 0x0f];
  }
  return id;
}

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch());
  const auto wholeSeconds = floor<seconds>(sinceEpoch);
  const long long nanos = (sinceEpoch - wholeSeconds).count();
  const std::time_t clock = static_cast<std::time_t>(wholeSeconds.count());
  std::tm local{};
  localtime_r(&clock, &local);

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string text = buffer;
  if (nanos != 0) {
    std::snprintf(buffer, sizeof buffer, ".%09lld", nanos);
    std::string fraction = buffer;
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += fraction;
  }
  const long offset = local.tm_gmtoff;
  if (offset == 0) {
    text += 'Z';
  } else {
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld",
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    text += buffer;
  }
  return text;
}

std::map<std::string, Context> environmentContexts() {
  return {
      {"device",
       {{"arch", std::string(archName())}, {"num_cpu", logicalProcessors()}}},
      {"os", {{"name", std::string("linux")}}},
      {"runtime",
       {{"name", runtimeName()},
        {"version", runtimeVersion()},
        {"num_threads", liveThreads()},
        {"max_procs", usableProcessors()},
        // Everything the tool runs is native code called directly; nothing
        // crosses into another language's runtime.
        {"num_foreign_calls", std::int64_t{0}}}},
  };
}

const std::map<std::string, std::string>& builtModules() {
  static const auto* modules = [] {
    auto* map = new std::map<std::string, std::string>;
    const std::pair<const char*, std::string> known[] = {
        {"korv-php-opts", KORV_VERSION},
        {"libcurl", KORV_CURL_VERSION},
        {"openssl", KORV_OPENSSL_VERSION},
        {"re2", KORV_RE2_VERSION},
        {"nlohmann-json", std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
                              std::to_string(NLOHMANN_JSON_VERSION_MINOR) +
                              "." +
                              std::to_string(NLOHMANN_JSON_VERSION_PATCH)},
        {"utf8proc", KORV_UTF8PROC_VERSION},
    };
    // A library whose version the build could not find is left out rather
    // than sent with an empty version.
    for (const auto& [name, version] : known) {
      if (!version.empty()) (*map)[name] = version;
    }
    return map;
  }();
  return *modules;
}

}  // namespace reporting
