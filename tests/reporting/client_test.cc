#include "reporting/client.h"

#include <unistd.h>

#include <chrono>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reporting/hub.h"
#include "support/env_saver.h"
#include "testkit/loopback_server.h"

namespace reporting {
namespace {

using nlohmann::json;
using testkit::LoopbackHttpServer;
using testsupport::EnvSaver;

constexpr std::chrono::milliseconds flushLimit{5000};

// Each test binds a fresh client to the process-wide hub and starts from an
// empty scope, so the order of tests does not matter.
class ClientTest : public testing::Test {
 protected:
  ClientTest() {
    dsnVariable.unset();
    releaseVariable.unset();
    environmentVariable.unset();
    ClientHub::CurrentHub().ConfigureScope([](Scope& scope) { scope.Clear(); });
  }
  ~ClientTest() override {
    ClientHub::CurrentHub().BindClient(nullptr);
    ClientHub::CurrentHub().ConfigureScope([](Scope& scope) { scope.Clear(); });
  }

  // Captures one message through the process-wide hub and gives the request
  // that reached the server.
  testkit::ReceivedRequest sendOne(const std::string& text = "hello") {
    auto id = ClientHub::CurrentHub().CaptureMessage(text);
    EXPECT_TRUE(id);
    EXPECT_TRUE(ClientHub::CurrentHub().Client()->Flush(flushLimit).isHandled);
    auto posts = server.requests();
    EXPECT_EQ(posts.size(), 1u);
    if (posts.empty()) return {};
    if (id) {
      EXPECT_EQ(json::parse(posts[0].body)["event_id"], *id);
    }
    return posts[0];
  }

  EnvSaver dsnVariable{"SENTRY_DSN"};
  EnvSaver releaseVariable{"SENTRY_RELEASE"};
  EnvSaver environmentVariable{"SENTRY_ENVIRONMENT"};
  LoopbackHttpServer server;
};

TEST_F(ClientTest, PostsToStoreEndpointWithAuthHeader) {
  struct Case {
    const char* name;
    std::string keys, path, endpoint, authTail;
  };
  const Case cases[] = {
      {"public key only", "pub", "/8", "/api/8/store/", "sentry_key=pub"},
      {"with secret and prefix", "pub:sec", "/sentry/42",
       "/sentry/api/42/store/", "sentry_key=pub, sentry_secret=sec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer caseServer;
    ASSERT_FALSE(Initialise({.dsn = caseServer.dsn(c.keys, c.path)}));
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(ClientHub::CurrentHub().CaptureMessage("hello"));
    ASSERT_TRUE(ClientHub::CurrentHub().Client()->Flush(flushLimit).isHandled);
    auto posts = caseServer.requests();
    ASSERT_EQ(posts.size(), 1u);
    const auto& post = posts[0];
    EXPECT_EQ(post.path, c.endpoint);
    EXPECT_EQ(post.header("Content-Type"), "application/json");

    std::smatch match;
    const std::string auth = post.header("X-Sentry-Auth");
    ASSERT_TRUE(std::regex_match(
        auth, match,
        std::regex("Sentry sentry_version=7, sentry_timestamp=(\\d+), "
                   "sentry_client=korv\\.native/[0-9.]+, (.*)")))
        << auth;
    const auto seconds = std::stoll(match[1]);
    const auto beforeSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                   before.time_since_epoch())
                                   .count();
    EXPECT_GE(seconds, beforeSeconds);
    EXPECT_LE(seconds, beforeSeconds + 60);
    EXPECT_EQ(match[2], c.authTail);
    EXPECT_NE(post.body.back(), '\n');
  }
}

TEST_F(ClientTest, EventCarriesSettingsScopeAndProcessorOutput) {
  releaseVariable.set("2.0.1");
  environmentVariable.set("staging");
  ASSERT_FALSE(Initialise({.dsn = server.dsn("pub")}));
  ClientHub::CurrentHub().ConfigureScope([](Scope& scope) {
    scope.SetTag("name", "first");
    scope.SetTag("name", "tool");
    scope.SetTag("os.name", "debian");
    scope.SetUser({.id = "abc", .ipAddress = "{{auto}}"});
  });

  const json event = json::parse(sendOne("Configs differ: x").body);
  EXPECT_EQ(event["level"], "info");
  EXPECT_EQ(event["message"], "Configs differ: x");
  EXPECT_EQ(event["platform"], "native");
  EXPECT_EQ(event["release"], "2.0.1");
  EXPECT_EQ(event["environment"], "staging");
  char host[257] = {};
  ASSERT_EQ(gethostname(host, 256), 0);
  EXPECT_EQ(event["server_name"], host);
  EXPECT_EQ(event["tags"], (json{{"name", "tool"}, {"os.name", "debian"}}));
  EXPECT_EQ(event["user"], (json{{"id", "abc"}, {"ip_address", "{{auto}}"}}));
  EXPECT_EQ(event["sdk"]["name"], "korv.native");
  EXPECT_EQ(
      event["sdk"]["integrations"],
      (json{"ContextifyFrames", "Environment", "IgnoreErrors", "Modules"}));
  EXPECT_EQ(event["sdk"]["packages"].size(), 1u);
  EXPECT_EQ(event["contexts"]["os"]["name"], "linux");
  EXPECT_GE(event["contexts"]["runtime"]["num_threads"].get<int>(), 1);
  EXPECT_TRUE(event["modules"].contains("korv-php-opts"));
  for (const char* absent : {"dist", "extra", "fingerprint", "breadcrumbs",
                             "exception", "request", "logger", "transaction"}) {
    EXPECT_FALSE(event.contains(absent)) << absent;
  }
}

TEST_F(ClientTest, WithoutScopeUserTheUserIsEmptyAndReleaseIsAbsent) {
  ASSERT_FALSE(Initialise({.dsn = server.dsn("pub")}));
  const json event = json::parse(sendOne().body);
  EXPECT_EQ(event["user"], json::object());
  EXPECT_FALSE(event.contains("release"));
  EXPECT_FALSE(event.contains("environment"));
  EXPECT_FALSE(event.contains("tags"));
}

TEST_F(ClientTest, DsnComesFromEnvironmentWhenNoneIsGiven) {
  dsnVariable.set(server.dsn("fromenv"));
  ASSERT_FALSE(Initialise({}));
  EXPECT_NE(sendOne().header("X-Sentry-Auth").find("sentry_key=fromenv"),
            std::string::npos);
}

TEST_F(ClientTest, WithoutDsnEventsGetIdsButNothingIsSent) {
  ASSERT_FALSE(Initialise({}));
  auto client = ClientHub::CurrentHub().Client();
  ASSERT_TRUE(client);
  EXPECT_FALSE(client->GetDsn());
  auto id = ClientHub::CurrentHub().CaptureMessage("dropped");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 32u);
  EXPECT_TRUE(client->Flush(std::chrono::milliseconds(0)).isHandled);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, RefusedDsnSetsNothingUp) {
  ASSERT_FALSE(Initialise({}));
  auto before = ClientHub::CurrentHub().Client();
  auto error = Initialise({.dsn = "ftp://pub@h/8"});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "[Sentry] DsnParseError: invalid scheme");
  EXPECT_EQ(ClientHub::CurrentHub().Client(), before);
}

TEST_F(ClientTest, DroppedEventsGiveNoId) {
  ClientHub unbound;
  EXPECT_FALSE(unbound.CaptureMessage("no client"));

  auto ignoring =
      Client::New({.dsn = server.dsn("pub"), .ignoreErrors = {"secret"}});
  ASSERT_TRUE(ignoring);
  EXPECT_FALSE(
      (*ignoring)->CaptureEvent({.message = "a secret thing"}, nullptr));
  EXPECT_TRUE((*ignoring)->CaptureEvent({.message = "public"}, nullptr));

  auto neverSampled =
      Client::New({.dsn = server.dsn("pub"), .sampleRate = 0.0});
  ASSERT_TRUE(neverSampled);
  EXPECT_FALSE((*neverSampled)->CaptureEvent({.message = "x"}, nullptr));

  ASSERT_TRUE((*ignoring)->Flush(flushLimit).isHandled);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ScopeTest, AppliesTagsOverEventAndUserOnlyWhenEventHasNone) {
  Scope scope;
  scope.SetTag("name", "tool");
  scope.SetUser({.id = "scope-user"});
  scope.SetContext("app", {{"x", std::string("1")}});

  Event withUser{.contexts = {{"app", {{"x", std::string("event")}}}},
                 .tags = {{"name", "event"}, {"keep", "yes"}},
                 .user = {.id = "event-user"}};
  scope.ApplyToEvent(withUser);
  EXPECT_EQ(withUser.tags, (std::map<std::string, std::string>{
                               {"keep", "yes"}, {"name", "tool"}}));
  EXPECT_EQ(withUser.user.id, "event-user");
  EXPECT_EQ(std::get<std::string>(withUser.contexts["app"]["x"]), "event");

  Event withoutUser;
  scope.ApplyToEvent(withoutUser);
  EXPECT_EQ(withoutUser.user.id, "scope-user");
}

TEST(ClientHubTest, CloneCopiesScopeAndSharesClient) {
  auto client = Client::New({});
  ASSERT_TRUE(client);
  ClientHub hub;
  hub.BindClient(*client);
  hub.ConfigureScope([](Scope& scope) { scope.SetTag("a", "1"); });
  hub.AddBreadcrumb({.message = "step"}, {});

  auto clone = hub.Clone();
  clone->ConfigureScope([](Scope& scope) { scope.SetTag("b", "2"); });
  EXPECT_EQ(clone->Client(), hub.Client());
  std::map<std::string, std::string> hubTags, cloneTags;
  std::size_t crumbs = 0;
  hub.ConfigureScope([&](Scope& scope) { hubTags = scope.Tags(); });
  clone->ConfigureScope([&](Scope& scope) {
    cloneTags = scope.Tags();
    crumbs = scope.BreadcrumbCount();
  });
  EXPECT_EQ(hubTags, (std::map<std::string, std::string>{{"a", "1"}}));
  EXPECT_EQ(cloneTags,
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(crumbs, 1u);

  EXPECT_TRUE(hub.CaptureException(base::plainError("boom")));
  EXPECT_TRUE(hub.Recover(std::make_exception_ptr(std::runtime_error("x"))));
  EXPECT_FALSE(hub.Recover(nullptr));
}

}  // namespace
}  // namespace reporting
