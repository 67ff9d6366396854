#include "reporting/transport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reporting/transport_rules.h"
#include "support/env_saver.h"
#include "testkit/loopback_server.h"

namespace reporting {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using testkit::LoopbackHttpServer;
using testkit::RawListener;
using testsupport::EnvSaver;

constexpr system_clock::time_point at(std::chrono::sys_days day,
                                      std::chrono::seconds time = 0s) {
  return system_clock::time_point(day) + time;
}

// ---------------------------------------------------------------------------
// The transport against loopback servers.

class FakeClock final : public Clock {
 public:
  explicit FakeClock(system_clock::time_point start)
      : nanos(start.time_since_epoch().count()) {}
  system_clock::time_point now() const override {
    return system_clock::time_point(system_clock::duration(nanos.load()));
  }
  void set(system_clock::time_point time) {
    nanos = time.time_since_epoch().count();
  }

 private:
  std::atomic<system_clock::rep> nanos;
};

Request requestTo(const std::string& url, const std::string& body = "{}") {
  return Request{url,
                 {{"Content-Type", "application/json"},
                  {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_key=pub"}},
                 body};
}

std::vector<std::string> bodies(const LoopbackHttpServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.requests()) out.push_back(request.body);
  return out;
}

class TransportTest : public testing::Test {
 protected:
  TransportTest() {
    for (EnvSaver* saver : {&httpsProxy, &httpsProxyLower, &httpProxy,
                            &httpProxyLower, &noProxy, &noProxyLower, &debug}) {
      saver->unset();
    }
  }

  // A sender reads its clock until it has handled what was queued; one
  // still busy after the wait keeps its clock for the rest of the process.
  ~TransportTest() override {
    for (std::size_t i = 0; i < transports.size(); ++i) {
      if (!transports[i]->flush(15s).isHandled) clocks[i].release();
    }
  }

  Transport& newTransport(system_clock::time_point start = epoch2030) {
    clocks.push_back(std::make_unique<FakeClock>(start));
    clock = clocks.back().get();
    transports.push_back(std::make_unique<Transport>(*clock));
    return *transports.back();
  }

  static constexpr system_clock::time_point epoch2030 =
      at(std::chrono::sys_days(std::chrono::year(2030) / std::chrono::January /
                               1));

  EnvSaver httpsProxy{"HTTPS_PROXY"}, httpsProxyLower{"https_proxy"};
  EnvSaver httpProxy{"HTTP_PROXY"}, httpProxyLower{"http_proxy"};
  EnvSaver noProxy{"NO_PROXY"}, noProxyLower{"no_proxy"};
  EnvSaver debug{"KORV_PHP_OPTS_DEBUG"};
  FakeClock* clock = nullptr;  // the latest transport's
  std::vector<std::unique_ptr<FakeClock>> clocks;
  std::vector<std::unique_ptr<Transport>> transports;
  LoopbackHttpServer server;
};

TEST_F(TransportTest, PostsHeadersAndBody) {
  Transport& transport = newTransport();
  EXPECT_TRUE(transport.flush(0ms).isHandled);  // nothing queued, sender idle

  const std::string body("{\"a\":1}\0tail", 12);
  transport.enqueue(requestTo(server.url(), body));
  ASSERT_TRUE(transport.flush(5s).isHandled);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/8/store/");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("X-Sentry-Auth"),
            "Sentry sentry_version=7, sentry_key=pub");
  EXPECT_EQ(requests[0].header("Expect"), "");
  EXPECT_EQ(requests[0].body, body);
}

TEST_F(TransportTest, TooManyRequestsBacksOffForRetryAfter) {
  struct Case {
    const char* name;
    std::optional<std::string> retryAfter;
    system_clock::time_point wantDeadline;
  };
  const Case cases[] = {
      {"seconds", "120", epoch2030 + 120s},
      {"future date", "Tue, 01 Jan 2030 00:01:30 GMT", epoch2030 + 90s},
      {"word", "soon", epoch2030 + 60s},
      {"missing", std::nullopt, epoch2030 + 60s},
      {"past date", "Mon, 02 Jan 2006 15:04:05 GMT",
       at(std::chrono::sys_days(std::chrono::year(2006) / std::chrono::January /
                                2),
          15h + 4min + 5s)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer limited;
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.retryAfter) headers.emplace_back("Retry-After", *c.retryAfter);
    limited.answerWith(429, headers);
    Transport& transport = newTransport();
    EXPECT_EQ(transport.backoffDeadline(), system_clock::time_point());

    // The second request is queued before the 429 arrives, so a back-off
    // skips it at sending; the third comes after and is dropped at once.
    limited.holdAnswers();
    transport.enqueue(requestTo(limited.url(), "first"));
    ASSERT_TRUE(limited.waitForRequests(1));
    transport.enqueue(requestTo(limited.url(), "queued before the answer"));
    limited.releaseAnswers();
    ASSERT_TRUE(transport.flush(5s).isHandled);
    EXPECT_EQ(transport.backoffDeadline(), c.wantDeadline);
    transport.enqueue(requestTo(limited.url(), "after the answer"));
    ASSERT_TRUE(transport.flush(5s).isHandled);

    const bool isBackingOff = c.wantDeadline > epoch2030;
    if (!isBackingOff) {
      EXPECT_EQ(limited.requests().size(), 3u);
      continue;
    }
    EXPECT_EQ(bodies(limited), std::vector<std::string>{"first"});
    // The deadline itself is no longer "before the deadline".
    clock->set(c.wantDeadline);
    limited.answerWith(200);
    transport.enqueue(requestTo(limited.url(), "at the deadline"));
    ASSERT_TRUE(transport.flush(5s).isHandled);
    EXPECT_EQ(bodies(limited),
              (std::vector<std::string>{"first", "at the deadline"}));
  }
}

// Dropping at enqueue shows only when the request would otherwise wait in
// the queue until the back-off is over.
TEST_F(TransportTest, BackoffDropsAtEnqueueNotOnlyAtSending) {
  server.answerWith(429, {{"Retry-After", "120"}});
  Transport& transport = newTransport();
  transport.enqueue(requestTo(server.url(), "limited"));
  ASSERT_TRUE(transport.flush(5s).isHandled);
  const system_clock::time_point deadline = epoch2030 + 120s;
  ASSERT_EQ(transport.backoffDeadline(), deadline);

  LoopbackHttpServer busy;
  busy.holdAnswers();
  clock->set(deadline);
  transport.enqueue(requestTo(busy.url(), "in flight"));
  ASSERT_TRUE(busy.waitForRequests(1));
  clock->set(epoch2030);
  transport.enqueue(requestTo(busy.url(), "during back-off"));
  clock->set(deadline);
  busy.releaseAnswers();
  ASSERT_TRUE(transport.flush(5s).isHandled);
  EXPECT_EQ(bodies(busy), std::vector<std::string>{"in flight"});
}

TEST_F(TransportTest, ServerErrorIsNeitherRetriedNorBackedOff) {
  server.answerWith(500, {{"Retry-After", "120"}});
  Transport& transport = newTransport();
  transport.enqueue(requestTo(server.url(), "one"));
  const FlushResult flushed = transport.flush(5s);
  ASSERT_TRUE(flushed.isHandled);
  ASSERT_EQ(flushed.undelivered.size(), 1u);
  EXPECT_EQ(flushed.undelivered[0].reason, "server answered HTTP 500");
  EXPECT_EQ(transport.backoffDeadline(), system_clock::time_point());
  transport.enqueue(requestTo(server.url(), "two"));
  ASSERT_TRUE(transport.flush(5s).isHandled);
  EXPECT_EQ(bodies(server), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TransportTest, DropsWhenThirtyAreWaiting) {
  Transport& transport = newTransport();
  server.holdAnswers();
  transport.enqueue(requestTo(server.url(), "0"));  // in flight, not waiting
  ASSERT_TRUE(server.waitForRequests(1));
  for (int i = 1; i <= 31; ++i) {
    transport.enqueue(requestTo(server.url(), std::to_string(i)));
  }
  const FlushResult early = transport.flush(50ms);
  EXPECT_FALSE(early.isHandled);
  server.releaseAnswers();
  const FlushResult late = transport.flush(10s);
  ASSERT_TRUE(late.isHandled);

  std::vector<std::string> want;
  for (int i = 0; i <= 30; ++i) want.push_back(std::to_string(i));
  EXPECT_EQ(bodies(server), want);  // in order, the 31st waiting one dropped

  // The first flush gives all 32 in order of handing over: the one in
  // flight and the 30 waiting unanswered, the 31st dropped. Each is given
  // once, so the second flush has nothing to add.
  std::vector<std::string> reasons;
  for (const Undelivered& lost : early.undelivered) {
    reasons.push_back(lost.reason);
  }
  std::vector<std::string> wantReasons(31, "no answer within 50 ms");
  wantReasons.push_back("30 requests were already waiting");
  EXPECT_EQ(reasons, wantReasons);
  EXPECT_TRUE(late.undelivered.empty());
}

TEST_F(TransportTest, FlushGivesFalseWhileServerDoesNotAnswer) {
  RawListener silent;  // connections complete but are never answered
  Transport& transport = newTransport();
  transport.enqueue(requestTo(
      "http://127.0.0.1:" + std::to_string(silent.port) + "/api/8/store/"));
  const FlushResult early = transport.flush(300ms);
  EXPECT_FALSE(early.isHandled);
  ASSERT_EQ(early.undelivered.size(), 1u);
  EXPECT_EQ(early.undelivered[0].reason, "no answer within 300 ms");
  // Closing resets the connection, so the request fails now rather than
  // after its 30 seconds; the first flush already gave it.
  silent.close();
  const FlushResult late = transport.flush(10s);
  EXPECT_TRUE(late.isHandled);
  EXPECT_TRUE(late.undelivered.empty());
}

TEST_F(TransportTest, RefusedConnectionIsLostQuietly) {
  debug.set("");  // set but empty is off
  Transport& transport = newTransport();
  testing::internal::CaptureStderr();
  transport.enqueue(
      requestTo("http://127.0.0.1:" + std::to_string(testkit::refusedPort()) +
                "/api/8/store/"));
  const bool isFlushed = transport.flush(10s).isHandled;
  server.answerWith(429);
  transport.enqueue(requestTo(server.url()));
  const bool isFlushedAgain = transport.flush(10s).isHandled;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(isFlushed);
  EXPECT_TRUE(isFlushedAgain);
}

TEST_F(TransportTest, MissingLibcurlLosesEveryRequest) {
  Transport& transport = newTransport();
  transport.setCurlNamesForTest({"libkorv-no-such-curl.so.4"});
  transport.enqueue(requestTo(server.url()));
  transport.enqueue(requestTo(server.url()));
  const FlushResult flushed = transport.flush(5s);
  EXPECT_TRUE(flushed.isHandled);
  ASSERT_EQ(flushed.undelivered.size(), 2u);
  EXPECT_EQ(flushed.undelivered[1].reason, "libcurl could not be opened");
  EXPECT_TRUE(server.requests().empty());
}

// Only an answer 2xx counts as accepted; every other outcome comes back
// from the flush with the request's host and why.
TEST_F(TransportTest, FlushGivesWhatBecameOfEachRequest) {
  RawListener silent;
  struct Case {
    const char* name;
    int status;          // the server's answer; 0 for no server
    int port;            // where the request goes, when not the server
    const char* proxy;   // HTTP_PROXY, when not null
    const char* reason;  // null: accepted; "" for libcurl's own text
  };
  const Case cases[] = {
      {"200", 200, 0, nullptr, nullptr},
      {"204", 204, 0, nullptr, nullptr},
      {"302", 302, 0, nullptr, "server answered HTTP 302"},
      {"404", 404, 0, nullptr, "server answered HTTP 404"},
      {"429", 429, 0, nullptr, "server answered HTTP 429"},
      {"503", 503, 0, nullptr, "server answered HTTP 503"},
      {"connection refused", 0, testkit::refusedPort(), nullptr, ""},
      {"never answered", 0, silent.port, nullptr, "no answer within 200 ms"},
      {"proxy refused with its password", 200, 0,
       "foo://puser:PROXYPASS@127.0.0.1:1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer answering;
    if (c.status != 0) answering.answerWith(c.status);
    const int port = c.port != 0 ? c.port : answering.port;
    if (c.proxy != nullptr) httpProxy.set(c.proxy);
    Transport& transport = newTransport();
    httpProxy.unset();

    Request request =
        requestTo("http://127.0.0.1:" + std::to_string(port) + "/api/8/store/");
    request.headers[1].second += ", sentry_secret=SECRETKEY";
    transport.enqueue(request);
    const FlushResult flushed =
        transport.flush(c.port == silent.port ? 200ms : 10s);
    EXPECT_EQ(flushed.isHandled, c.port != silent.port);
    if (c.reason == nullptr) {
      EXPECT_TRUE(flushed.undelivered.empty());
      continue;
    }
    ASSERT_EQ(flushed.undelivered.size(), 1u);
    const Undelivered& lost = flushed.undelivered[0];
    EXPECT_EQ(lost.host, "127.0.0.1:" + std::to_string(port));
    if (*c.reason != '\0') {
      EXPECT_EQ(lost.reason, c.reason);
    } else {
      EXPECT_NE(lost.reason, "");
    }
    EXPECT_EQ(lost.reason.find("PROXYPASS"), std::string::npos) << lost.reason;
    EXPECT_EQ(lost.reason.find("SECRETKEY"), std::string::npos) << lost.reason;
  }
  silent.close();
}

// Requests handed over after a flush began are left to the next one, and
// those dropped at once under back-off say so.
TEST_F(TransportTest, EachFlushGivesTheRequestsBeforeIt) {
  server.answerWith(429, {{"Retry-After", "120"}});
  Transport& transport = newTransport();
  transport.enqueue(requestTo(server.url(), "limited"));
  transport.enqueue(requestTo(server.url(), "skipped"));
  const FlushResult first = transport.flush(5s);
  transport.enqueue(requestTo(server.url(), "dropped"));
  const FlushResult second = transport.flush(5s);
  const FlushResult third = transport.flush(5s);

  const std::string host = "127.0.0.1:" + std::to_string(server.port);
  ASSERT_EQ(first.undelivered.size(), 2u);
  EXPECT_EQ(first.undelivered[0].host, host);
  EXPECT_EQ(first.undelivered[0].reason, "server answered HTTP 429");
  EXPECT_EQ(first.undelivered[1].reason,
            "sending paused after an HTTP 429 answer");
  ASSERT_EQ(second.undelivered.size(), 1u);
  EXPECT_EQ(second.undelivered[0].reason,
            "sending paused after an HTTP 429 answer");
  EXPECT_TRUE(third.undelivered.empty());
  EXPECT_EQ(bodies(server), std::vector<std::string>{"limited"});
}

TEST_F(TransportTest, UsesProxyFromEnvironment) {
  struct Case {
    const char* name;
    EnvSaver* variable;
    const char* proxyPrefix;  // before the proxy's host:port
    bool isHttps;
    const char* noProxyList;
    const char* wantHead;  // {target} is the server's host:port; "" for direct
  };
  const Case cases[] = {
      {"HTTP_PROXY without scheme", &httpProxy, "", false, nullptr,
       "POST http://{target}/api/8/store/ HTTP/1.1"},
      {"lower-case http_proxy", &httpProxyLower, "http://", false, nullptr,
       "POST http://{target}/api/8/store/ HTTP/1.1"},
      {"HTTPS_PROXY tunnels https", &httpsProxy, "http://", true, nullptr,
       "CONNECT {target} HTTP/1.1"},
      {"NO_PROXY exempts the target", &httpProxy, "http://", false,
       "localhost, 127.0.0.1", ""},
      {"https proxy is not for http", &httpsProxy, "http://", false, nullptr,
       ""},
  };
  const std::string target = "127.0.0.1:" + std::to_string(server.port);
  std::size_t direct = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawListener proxy;
    proxy.serve(
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port);
    c.variable->set(c.proxyPrefix + proxyAddress);
    if (c.noProxyList != nullptr) noProxy.set(c.noProxyList);
    Transport& transport = newTransport();  // reads the environment now
    c.variable->unset();
    noProxy.unset();

    transport.enqueue(requestTo((c.isHttps ? "https://" : "http://") + target +
                                "/api/8/store/"));
    ASSERT_TRUE(transport.flush(10s).isHandled);
    std::string wantHead = c.wantHead;
    if (wantHead.empty()) {
      EXPECT_EQ(server.requests().size(), ++direct);
      EXPECT_TRUE(proxy.receivedHeads().empty());
      continue;
    }
    wantHead.replace(wantHead.find("{target}"), 8, target);
    ASSERT_TRUE(proxy.waitForHeads(1));
    const std::string head = proxy.receivedHeads()[0];
    EXPECT_EQ(head.substr(0, head.find("\r\n")), wantHead);
    EXPECT_NE(head.find("\r\nHost: " + target + "\r\n"), std::string::npos)
        << head;
    EXPECT_EQ(server.requests().size(), direct);
  }
}

TEST_F(TransportTest, RemovesTheTlsKeyLogVariable) {
  EnvSaver keyLog("SSLKEYLOGFILE", "/nonexistent/keys.log");
  newTransport();
  EXPECT_EQ(std::getenv("SSLKEYLOGFILE"), nullptr);
}

TEST_F(TransportTest, DebugSwitchCopiesTrafficWithSecretRedacted) {
  debug.set("1");
  // The answer echoes the secret and tries to clear the terminal.
  server.answerWith(200, {{"X-Answer", "yes"}},
                    "{\"id\":\"e1\",\"echo\":\"hush\"}\x1b[2J\r\nforged\n");
  Transport& transport = newTransport();
  debug.unset();  // read at construction only

  testing::internal::CaptureStderr();
  Request request = requestTo(server.url(), "{\"event\":1}");
  request.headers[1].second += ", sentry_secret=hush";
  transport.enqueue(request);
  const bool isFlushed = transport.flush(5s).isHandled;
  transport.enqueue(
      requestTo("http://127.0.0.1:" + std::to_string(testkit::refusedPort()) +
                "/api/8/store/"));
  const bool isFlushedAgain = transport.flush(10s).isHandled;
  const std::string copy = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(isFlushed);
  ASSERT_TRUE(isFlushedAgain);

  const std::string wantRequest =
      "POST " + server.url() +
      "\nContent-Type: application/json\n"
      "X-Sentry-Auth: Sentry sentry_version=7, sentry_key=pub, "
      "sentry_secret=[redacted]\n\n{\"event\":1}\n";
  EXPECT_NE(copy.find(wantRequest), std::string::npos) << copy;
  EXPECT_NE(copy.find("HTTP/1.1 200 OK\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("\nX-Answer: yes\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("\n\n{\"id\":\"e1\",\"echo\":\"[redacted]\"}"
                      R"(\x1b[2J\x0d\x0aforged\x0a)"
                      "\n"),
            std::string::npos)
      << copy;
  EXPECT_NE(copy.find("failed: "), std::string::npos) << copy;
  EXPECT_EQ(copy.find("hush"), std::string::npos) << copy;
}

}  // namespace
}  // namespace reporting
