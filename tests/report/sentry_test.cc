/*
 * Sends reports through the real client to a loopback HTTP server and checks the events that
 * arrive. SentryTest supplies the host identity from memory, clears the Sentry variables and gives
 * each test its own store; newWrapper builds the client and reportOnce does a whole round from
 * clean scope to parsed event. Posts are looked at after Flush, which hands back the reports that
 * could not be delivered. Hub, scope, release fields and environment are shared by the process, so
 * the fixture resets them around each test.
 */
#include "report/sentry.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/os.h"
#include "reporting/hub.h"
#include "support/env_saver.h"
#include "support/event_schema.h"
#include "support/host_identity_saver.h"
#include "support/mem_fs.h"
#include "support/scratch_dir.h"
#include "testkit/loopback_server.h"

namespace {

using nlohmann::json;
using report::SentryWrapper;
using testkit::LoopbackHttpServer;
using testsupport::EnvSaver;

// The current hub outlives a single wrapper, so tags or a user set through one would otherwise
// show up in the next one's events.
void clearScope() {
  reporting::ClientHub::CurrentHub().ConfigureScope(
      [](reporting::Scope& scope) { scope.Clear(); });
}

// Points the host identity at files in memory and the client at a loopback
// store; everything process-wide is put back afterwards.
class SentryTest : public ::testing::Test {
 protected:
  // The savers are members and exist before this body changes anything. The three variables are
  // unset so that values from the developer's shell or the build machine cannot reach the events.
  SentryTest() {
    report::osReleaseInfo() = {{"ID", "CentOS"}, {"VERSION_ID", "7"}};
    fs.add(report::serverIdPath, R"({"id":"abc"})");
    dsnVariable.unset();
    releaseVariable.unset();
    environmentVariable.unset();
    clearScope();
  }
  ~SentryTest() override {
    // The destructor body runs before the members are destroyed, so the client is unbound while
    // the store it sends to is still there.
    reporting::ClientHub::CurrentHub().BindClient(nullptr);
    clearScope();
  }

  // A failure is recorded and a default wrapper returned, so that the test does not read a missing
  // value.
  SentryWrapper newWrapper(const std::string& dsn) {
    auto wrapper = report::NewSentryWrapper("tool", dsn);
    EXPECT_TRUE(wrapper) << wrapper.error().message;
    return wrapper ? *wrapper : SentryWrapper{};
  }

  // Builds a wrapper on a clean scope, reports text once and gives the event
  // the store received.
  json reportOnce(const std::string& text = "x") {
    clearScope();
    // The store keeps earlier requests, so the count is taken first and exactly one more is
    // expected. That lets a test call this several times. Without exactly one new post, a null
    // value is returned and no older event is parsed by mistake.
    const std::size_t before = store.requests().size();
    SentryWrapper wrapper = newWrapper(store.dsn("pub"));
    EXPECT_TRUE(wrapper.Messagef("Configs differ: %s", text));
    wrapper.Flush();
    auto posts = store.requests();
    EXPECT_EQ(posts.size(), before + 1);
    return posts.size() == before + 1 ? json::parse(posts.back().body) : json();
  }

  testsupport::MemFs fs;
  testsupport::HostIdentitySaver hostIdentity{fs};
  LoopbackHttpServer store;
  EnvSaver dsnVariable{"SENTRY_DSN"};
  EnvSaver releaseVariable{"SENTRY_RELEASE"};
  EnvSaver environmentVariable{"SENTRY_ENVIRONMENT"};
};

TEST_F(SentryTest, OneReportNamesServerSystemAndProgram) {
  SentryWrapper wrapper = newWrapper(store.dsn("pub"));
  EXPECT_TRUE(wrapper.Enabled);
  wrapper.Flush();
  EXPECT_TRUE(store.requests().empty()) << "building the wrapper sends nothing";

  auto id = wrapper.Messagef("Configs differ: %s", "a: 1 -> 2");
  ASSERT_TRUE(id);
  wrapper.Flush();
  auto posts = store.requests();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/api/8/store/");
  const json event = json::parse(posts[0].body);
  EXPECT_EQ(event["event_id"], *id);
  EXPECT_EQ(event["level"], "info");
  EXPECT_EQ(event["message"], "Configs differ: a: 1 -> 2");
  // The release field holds "CentOS", as read from the host; it is put in lower case for the tag.
  EXPECT_EQ(
      event["tags"],
      (json{{"name", "tool"}, {"os.name", "centos"}, {"os.version", "7"}}));
  EXPECT_EQ(event["user"], (json{{"id", "abc"}, {"ip_address", "{{auto}}"}}));
}

TEST_F(SentryTest, UserFollowsTheIdentityFile) {
  struct Case {
    const char* name;
    const char* content;  // null: no file
    json user;
  };
  // What a readable file without a usable id gives. A missing file differs: its event has an empty
  // user object, not one with the id "N/A".
  const json anonymous = {{"id", "N/A"}, {"ip_address", "{{auto}}"}};
  const Case cases[] = {
      {"missing file", nullptr, json::object()},
      {"member in capitals",
       R"({"ID":"abc"})",
       {{"id", "abc"}, {"ip_address", "{{auto}}"}}},
      {"empty id", R"({"id":""})", anonymous},
      {"numeric id", R"({"id":7})", anonymous},
      {"not JSON", "{\"id\":", anonymous},
      {"empty file", "", anonymous},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content) {
      fs.add(report::serverIdPath, c.content);
    } else {
      // The file from the fixture or an earlier case has to go, because a null content stands for
      // a host without one.
      fs.remove(report::serverIdPath);
    }
    EXPECT_EQ(reportOnce()["user"], c.user);
  }
}

TEST_F(SentryTest, MissingReleaseFieldsGiveEmptyTags) {
  report::osReleaseInfo() = {{"ID", "Ubuntu"}};
  EXPECT_EQ(
      reportOnce()["tags"],
      (json{{"name", "tool"}, {"os.name", "ubuntu"}, {"os.version", ""}}));
  report::osReleaseInfo().clear();
  EXPECT_EQ(reportOnce()["tags"],
            (json{{"name", "tool"}, {"os.name", ""}, {"os.version", ""}}));
}

TEST_F(SentryTest, ReleaseAndEnvironmentComeFromTheEnvironment) {
  json event = reportOnce();
  EXPECT_FALSE(event.contains("release"));
  EXPECT_FALSE(event.contains("environment"));

  // Set between two reports; reportOnce builds a new wrapper each time, and the second one picks
  // the values up.
  releaseVariable.set("1.4.2");
  environmentVariable.set("production");
  event = reportOnce();
  EXPECT_EQ(event["release"], "1.4.2");
  EXPECT_EQ(event["environment"], "production");
}

TEST_F(SentryTest, RefusedDsnGivesTheClientErrorAndNoWrapper) {
  // There is no user part before the host, so the client refuses the DSN. The opened list stays
  // empty because that happens before the identity file is read.
  auto wrapper =
      report::NewSentryWrapper("tool", "https://sentry.example.com/1");
  ASSERT_FALSE(wrapper);
  EXPECT_EQ(wrapper.error().message, "[Sentry] DsnParseError: empty username");
  EXPECT_TRUE(fs.opened.empty()) << "identity file read for a refused DSN";

  auto reporter = report::newSentryReporter("tool", "ftp://k@h/1");
  ASSERT_FALSE(reporter);
  EXPECT_EQ(reporter.error().message, "[Sentry] DsnParseError: invalid scheme");
}

TEST_F(SentryTest, EmptyDsnGivesIdsButSendsNothing) {
  // With SENTRY_DSN unset by the fixture, an empty argument leaves no DSN at all. Messagef still
  // gives an id, so an id alone does not prove that anything was sent.
  SentryWrapper wrapper = newWrapper("");
  EXPECT_FALSE(wrapper.HasDsn());
  EXPECT_TRUE(wrapper.Messagef("Configs differ: %s", "x"));
  EXPECT_TRUE(wrapper.Flush().empty());
  EXPECT_TRUE(store.requests().empty());

  // An empty argument falls back to the environment variable, which now names the store.
  dsnVariable.set(store.dsn("pub"));
  EXPECT_TRUE(newWrapper("").HasDsn());
}

TEST_F(SentryTest, FlushGivesTheReportTheServerRefused) {
  store.answerWith(500);
  SentryWrapper wrapper = newWrapper(store.dsn("pub:sec"));
  EXPECT_TRUE(wrapper.HasDsn());
  EXPECT_TRUE(wrapper.Flush().empty()) << "nothing handed over yet";
  wrapper.Messagef("Configs differ: %s", "x");
  // The refusal shows up only here: Messagef hands the report over, and Flush gives back the one
  // that the server answered with 500, with host, port and reason.
  const auto undelivered = wrapper.Flush();
  ASSERT_EQ(undelivered.size(), 1u);
  EXPECT_EQ(undelivered[0].host, "127.0.0.1:" + std::to_string(store.port));
  EXPECT_EQ(undelivered[0].reason, "server answered HTTP 500");
}

TEST_F(SentryTest, DisabledWrapperSendsNothing) {
  SentryWrapper wrapper = newWrapper(store.dsn("pub"));
  wrapper.DisableReporting();
  // A disabled wrapper gives no id, unlike one without a DSN, although the store could be reached.
  EXPECT_FALSE(wrapper.Messagef("Configs differ: %s", "x"));
  EXPECT_FALSE(wrapper.Error(base::plainError("e")));
  wrapper.Flush();
  EXPECT_TRUE(store.requests().empty());
}

TEST_F(SentryTest, ReporterSendsTheDriversMessage) {
  // Goes through newSentryReporter, the entry point that returns a pointer to the reporter. The
  // DSN carries both a key and a secret, and both have to appear in the auth header.
  auto reporter =
      report::newSentryReporter("korv-php-opts", store.dsn("pub:sec"));
  ASSERT_TRUE(reporter) << reporter.error().message;
  (*reporter)->Messagef("Configs differ: %s", "b");
  EXPECT_TRUE((*reporter)->Flush().empty());
  auto posts = store.requests();
  ASSERT_EQ(posts.size(), 1u);
  const json event = json::parse(posts[0].body);
  EXPECT_EQ(event["message"], "Configs differ: b");
  EXPECT_EQ(event["tags"]["name"], "korv-php-opts");
  EXPECT_NE(posts[0]
                .header("X-Sentry-Auth")
                .find(", sentry_key=pub, sentry_secret=sec"),
            std::string::npos);
}

// Events as the tool sends them, with and without release, environment and
// user, and with a byte that is not UTF-8, all valid by Sentry's schema.
TEST_F(SentryTest, SentEventsMatchSentrysEventSchema) {
  std::vector<std::string> bodies;
  bodies.push_back(reportOnce("a: 1 -> 2").dump());
  releaseVariable.set("1.0");
  environmentVariable.set("prod");
  fs.remove(report::serverIdPath);
  // The lone byte E9 is not valid UTF-8. reportOnce parses the body with a parser that rejects
  // such bytes, so the client must have replaced it before sending. With the identity file removed
  // above, this event also covers the case without a user.
  bodies.push_back(reportOnce("caf\xe9").dump());  // Latin-1 byte in the text

  const testsupport::ScratchDir dir{"korv-sentry-schema"};
  const auto problems = testsupport::eventSchemaProblems(bodies, dir.path());
  EXPECT_FALSE(problems) << *problems;
}

}  // namespace
