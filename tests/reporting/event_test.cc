#include "reporting/event.h"

#include <cstdlib>
#include <ctime>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reporting/dsn.h"
#include "support/env_saver.h"

namespace reporting {
namespace {

using nlohmann::json;
using std::chrono::system_clock;

// Sets TZ for the test's lifetime and puts the old value back, each time
// making the C library read it again.
class TimeZoneSaver {
 public:
  explicit TimeZoneSaver(const char* zone) : variable("TZ", zone) { tzset(); }

 private:
  // Destroyed after variable, so TZ is read again once it is put back.
  struct Reread {
    ~Reread() { tzset(); }
  } reread;
  testsupport::EnvSaver variable;
};

system_clock::time_point at(std::int64_t seconds, std::int64_t nanos) {
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(
          std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

TEST(EventTest, TimestampIsLocalRfc3339WithTrimmedFraction) {
  // 2024-01-02T03:04:05 UTC
  const std::int64_t base = 1704164645;
  struct Case {
    const char* zone;
    std::int64_t nanos;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 0, "2024-01-02T03:04:05Z"},
      {"UTC0", 120000000, "2024-01-02T03:04:05.12Z"},
      {"UTC0", 1, "2024-01-02T03:04:05.000000001Z"},
      {"UTC0", 999999999, "2024-01-02T03:04:05.999999999Z"},
      {"<+02>-2", 500000000, "2024-01-02T05:04:05.5+02:00"},
      {"<-0330>3:30", 0, "2024-01-01T23:34:05-03:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.nanos));
    TimeZoneSaver zone(c.zone);
    EXPECT_EQ(formatTimestamp(at(base, c.nanos)), c.text);
  }
}

TEST(EventTest, EventIdIsVersion4UuidInLowercaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = newEventId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos)
        << id;
    EXPECT_EQ(id[12], '4') << id;  // version
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos)
        << id;  // variant
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(EventTest, EncodesEveryMember) {
  TimeZoneSaver zone("UTC0");
  Event event;
  event.eventId = "0123456789abcdef0123456789abcdef";
  event.timestamp = at(1704164645, 250000000);
  event.level = "info";
  event.message = "Configs differ: a";
  event.platform = "native";
  event.serverName = "web1";
  event.release = "1.2";
  event.environment = "prod";
  event.sdk = {"korv.native", "0.1.0", {"A", "B"}, {{"pkg:x", "0.1.0"}}};
  event.contexts = {
      {"device",
       {{"arch", std::string("amd64")}, {"num_cpu", std::int64_t{4}}}}};
  event.tags = {{"name", "tool"}, {"os.name", ""}};
  event.user = {"abc", "", "{{auto}}", ""};
  event.modules = {{"re2", "1"}};

  const json encoded = json::parse(encodeEvent(event));
  const json expected = {
      {"event_id", "0123456789abcdef0123456789abcdef"},
      {"timestamp", "2024-01-02T03:04:05.25Z"},
      {"level", "info"},
      {"message", "Configs differ: a"},
      {"platform", "native"},
      {"server_name", "web1"},
      {"release", "1.2"},
      {"environment", "prod"},
      {"sdk",
       {{"name", "korv.native"},
        {"version", "0.1.0"},
        {"integrations", {"A", "B"}},
        {"packages", {{{"name", "pkg:x"}, {"version", "0.1.0"}}}}}},
      {"contexts", {{"device", {{"arch", "amd64"}, {"num_cpu", 4}}}}},
      {"tags", {{"name", "tool"}, {"os.name", ""}}},
      {"user", {{"id", "abc"}, {"ip_address", "{{auto}}"}}},
      {"modules", {{"re2", "1"}}},
  };
  EXPECT_EQ(encoded, expected);
}

TEST(EventTest, EmptyMembersAreOmittedButUserAndSdkStay) {
  const std::string text = encodeEvent(Event{});
  EXPECT_EQ(text.back(), '}');  // no trailing line break
  const json encoded = json::parse(text);
  EXPECT_EQ(encoded, (json{{"sdk", {{"name", ""}, {"version", ""}}},
                           {"user", json::object()}}));
}

TEST(EventTest, InvalidUtf8BecomesReplacementCharacter) {
  Event event;
  event.message = "caf\xe9 \xc3\xa9";  // Latin-1 é, then UTF-8 é
  event.tags = {{"k\xff", "v\xfe"}};
  event.user.id = "\x80";
  const json encoded = json::parse(encodeEvent(event));
  EXPECT_EQ(encoded["message"], "caf\xef\xbf\xbd \xc3\xa9");
  EXPECT_EQ(encoded["tags"]["k\xef\xbf\xbd"], "v\xef\xbf\xbd");
  EXPECT_EQ(encoded["user"]["id"], "\xef\xbf\xbd");
}

// Sentry keeps 8192 characters of a message and drops a tag value over 200;
// the cut counts code points and never splits a UTF-8 sequence.
TEST(EventTest, LongTextsAreCutToWhatSentryKeeps) {
  const std::string euro = "\xe2\x82\xac";
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"at the limit", std::string(200, 'a'), 200, std::string(200, 'a')},
      {"one past", std::string(201, 'a'), 200, std::string(200, 'a')},
      {"multi-byte characters count once", std::string(199, 'a') + euro + euro,
       200, std::string(199, 'a') + euro},
      {"an invalid byte counts as its replacement",
       std::string(199, 'a') + "\xff\xfe", 200,
       std::string(199, 'a') + replacement},
      {"ten megabytes", std::string(10 << 20, 'x'), 200, std::string(200, 'x')},
      {"message at the limit", std::string(8191, 'a') + euro, 8192,
       std::string(8191, 'a') + euro},
      {"message one past", std::string(8191, 'a') + euro + "b", 8192,
       std::string(8191, 'a') + euro},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event event;
    if (c.limit == maxMessageLength) {
      event.message = c.text;
      EXPECT_EQ(json::parse(encodeEvent(event))["message"], c.want);
      continue;
    }
    ASSERT_EQ(c.limit, maxValueLength);
    event.serverName = event.release = event.environment = c.text;
    event.tags = {{"name", c.text}, {"os.name", c.text}};
    event.user.id = c.text;
    const json encoded = json::parse(encodeEvent(event));
    for (const char* member : {"server_name", "release", "environment"}) {
      EXPECT_EQ(encoded[member], c.want) << member;
    }
    EXPECT_EQ(encoded["tags"], (json{{"name", c.want}, {"os.name", c.want}}));
    EXPECT_EQ(encoded["user"]["id"], c.want);
  }
}

// Every long text at its limit, in the characters JSON writes longest
// (\u0001, six bytes each), with the tool's contexts and modules.
TEST(EventTest, EventWithTheToolsMembersStaysUnder200KB) {
  const std::string controls(10 << 20, '\x01');
  Event event;
  event.eventId = newEventId();
  event.timestamp = system_clock::now();
  event.level = "info";
  event.message = controls;
  event.platform = "native";
  event.serverName = event.release = event.environment = controls;
  event.sdk = {"korv.native",
               "0.1.0",
               {"ContextifyFrames", "Environment", "IgnoreErrors", "Modules"},
               {{"korv-php-opts:reporting", "0.1.0"}}};
  event.contexts = environmentContexts();
  event.tags = {
      {"name", controls}, {"os.name", controls}, {"os.version", controls}};
  event.user = {controls, "", "{{auto}}", ""};
  event.modules = builtModules();
  const std::string body = encodeEvent(event);
  EXPECT_LT(body.size(), 200u * 1000u);
  EXPECT_EQ(json::parse(body)["message"].get<std::string>().size(), 8192u);
}

TEST(EventTest, EnvironmentContextsDescribeThisProcess) {
  auto contexts = environmentContexts();
  const Context& device = contexts["device"];
  const Context& runtime = contexts["runtime"];
#if defined(__x86_64__)
  EXPECT_EQ(std::get<std::string>(device.at("arch")), "amd64");
#endif
  EXPECT_GE(std::get<std::int64_t>(device.at("num_cpu")), 1);
  EXPECT_EQ(std::get<std::string>(contexts["os"].at("name")), "linux");
  EXPECT_FALSE(std::get<std::string>(runtime.at("name")).empty());
  EXPECT_FALSE(std::get<std::string>(runtime.at("version")).empty());
  EXPECT_GE(std::get<std::int64_t>(runtime.at("num_threads")), 1);
  EXPECT_GE(std::get<std::int64_t>(runtime.at("max_procs")), 1);
  EXPECT_EQ(std::get<std::int64_t>(runtime.at("num_foreign_calls")), 0);
}

TEST(EventTest, ModulesNameTheToolAndItsLibraries) {
  const auto& modules = builtModules();
  EXPECT_EQ(modules.at("korv-php-opts"), clientVersion());
  EXPECT_EQ(modules.count("nlohmann-json"), 1u);
  for (const auto& [name, version] : modules) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(version.empty());
  }
  EXPECT_EQ(&modules, &builtModules());
}

}  // namespace
}  // namespace reporting
