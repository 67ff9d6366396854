#include "reporting/transport_rules.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env_saver.h"

// The transport's rules, without a network.
namespace reporting {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using testsupport::EnvSaver;

constexpr system_clock::time_point at(std::chrono::sys_days day,
                                      std::chrono::seconds time = 0s) {
  return system_clock::time_point(day) + time;
}

TEST(ProxyRulesTest, ChoosesProxyByScheme) {
  struct Case {
    const char* name;
    const char* url;
    ProxyEnv env;
    const char* want;
  };
  const Case cases[] = {
      {"https takes the https proxy",
       "https://o.example/api/1/store/",
       {.httpsProxy = "http://p:1", .httpProxy = "http://q:2"},
       "http://p:1"},
      {"http takes the http proxy",
       "http://o.example/api/1/store/",
       {.httpsProxy = "http://p:1", .httpProxy = "http://q:2"},
       "http://q:2"},
      {"no scheme means http",
       "https://o.example/",
       {.httpsProxy = "p:3128"},
       "http://p:3128"},
      {"other schemes are kept",
       "https://o.example/",
       {.httpsProxy = "socks5h://p:1080"},
       "socks5h://p:1080"},
      {"http never takes the https proxy",
       "http://o.example/",
       {.httpsProxy = "p:1"},
       ""},
      {"https never takes the http proxy",
       "https://o.example/",
       {.httpProxy = "p:1"},
       ""},
      {"exempt host goes direct",
       "http://o.example:9000/",
       {.httpProxy = "p:1", .noProxy = "o.example"},
       ""},
      {"exemption checks the default port",
       "https://o.example/",
       {.httpsProxy = "p:1", .noProxy = "o.example:80"},
       "http://p:1"},
      {"url without scheme", "o.example/x", {.httpProxy = "p:1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxyFor(c.url, c.env), c.want);
  }
}

TEST(ProxyRulesTest, UpperCaseVariablesWinUnlessEmpty) {
  EnvSaver httpsUpper("HTTPS_PROXY", ""), httpsLower("https_proxy", "b:1");
  EnvSaver httpUpper("HTTP_PROXY", "A:2"), httpLower("http_proxy", "b:2");
  EnvSaver noUpper("NO_PROXY"), noLower("no_proxy", "c");
  noUpper.unset();
  const ProxyEnv env = readProxyEnv();
  EXPECT_EQ(env.httpsProxy, "b:1");
  EXPECT_EQ(env.httpProxy, "A:2");
  EXPECT_EQ(env.noProxy, "c");
}

TEST(ProxyRulesTest, NoProxyEntries) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool want;
  };
  const Case cases[] = {
      {"*", "anything.example", 80, true},
      {"example.com", "example.com", 80, true},
      {"example.com", "a.b.example.com", 80, true},
      {".example.com", "example.com", 80, true},
      {".example.com", "a.example.com", 80, true},
      {"*.example.com", "a.example.com", 80, true},
      {"example.com", "badexample.com", 80, false},
      {"a.example.com", "example.com", 80, false},
      {"EXAMPLE.com", "Example.COM.", 80, true},
      {"other.org , example.com", "example.com", 80, true},
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"127.0.0.1", "127.0.0.2", 80, false},
      {"0.0.1", "127.0.0.1", 80, false},
      {"10.0.0.0/8", "10.1.2.3", 80, true},
      {"10.0.0.0/8", "11.0.0.1", 80, false},
      {"10.0.0.0/8", "ten.example", 80, false},
      {"192.168.1.0/23", "192.168.0.9", 80, true},
      {"10.0.0.0/33", "10.0.0.1", 80, false},
      {"::1", "::1", 80, true},
      {"[::1]:8080", "::1", 8080, true},
      {"[::1]:8080", "::1", 80, false},
      {"fd00::/8", "fd12::1", 80, true},
      {"fd00::/8", "10.0.0.1", 80, false},
      {"", "localhost", 80, false},
      {" , ,", "localhost", 80, false},
      {"example.com", "127.0.0.1", 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host + ":" +
                 std::to_string(c.port));
    EXPECT_EQ(isProxyExempt(c.list, c.host, c.port), c.want);
  }
}

TEST(BackoffRulesTest, ParsesOnlyRfc1123Dates) {
  using namespace std::chrono;
  EXPECT_EQ(parseHttpDate("Mon, 02 Jan 2006 15:04:05 GMT"),
            sys_days(2006y / January / 2) + 15h + 4min + 5s);
  EXPECT_EQ(parseHttpDate("Tue, 29 Feb 2000 00:00:00 GMT"),
            sys_days(2000y / February / 29));
  const char* refused[] = {
      "Mon, 30 Feb 2006 15:04:05 GMT",   // no such day
      "Mon, 02 Jan 2006 24:00:00 GMT",   // no such hour
      "Monday, 02-Jan-06 15:04:05 GMT",  // RFC 850
      "Mon Jan  2 15:04:05 2006",        // asctime
      "Mon, 2 Jan 2006 15:04:05 GMT",    // one-digit day
      "Mon, 02 Jan 2006 15:04:05 UTC",   // zone other than GMT
      "Xyz, 02 Jan 2006 15:04:05 GMT",   // no such weekday
      "Mon, 02 Foo 2006 15:04:05 GMT",   // no such month
      "Mon, 02 Jan 2006 15:04:05 GMT ",  // trailing text
      "120",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseHttpDate(text));
  }
}

TEST(BackoffRulesTest, DeadlineFromRetryAfter) {
  const system_clock::time_point now = at(std::chrono::sys_days(
      std::chrono::year(2030) / std::chrono::January / 1));
  struct Case {
    const char* name;
    std::optional<std::string> value;
    system_clock::time_point want;
  };
  const Case cases[] = {
      {"missing", std::nullopt, now + 60s},
      {"seconds", "120", now + 120s},
      {"seconds with spaces", " 120\t", now + 120s},
      {"zero", "0", now},
      {"signed", "-5", now + 60s},
      {"fraction", "1.5", now + 60s},
      {"word", "soon", now + 60s},
      {"empty", "", now + 60s},
      {"future date", "Tue, 01 Jan 2030 00:01:30 GMT", now + 90s},
      {"past date", "Mon, 02 Jan 2006 15:04:05 GMT",
       at(std::chrono::sys_days(std::chrono::year(2006) / std::chrono::January /
                                2),
          15h + 4min + 5s)},
      {"huge number", "99999999999999999999", now + 100 * 8760h},
      {"far date", "Fri, 31 Dec 9999 23:59:59 GMT", now + 100 * 8760h},
      {"date before 1970", "Thu, 01 Jan 1903 00:00:00 GMT",
       system_clock::time_point()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backoffUntil(c.value, now), c.want);
  }
}

TEST(DebugRulesTest, FindsTheSecretsToHide) {
  EXPECT_EQ(
      authSecret("Sentry sentry_version=7, sentry_key=k, sentry_secret=s3"),
      "s3");
  // A secret holding "," or " " is hidden whole, not up to the first of them.
  EXPECT_EQ(authSecret("Sentry sentry_key=k, sentry_secret=s,3 x"), "s,3 x");
  EXPECT_EQ(authSecret("Sentry sentry_key=xsentry_secret=y, sentry_secret=s"),
            "s");
  EXPECT_EQ(authSecret("Sentry sentry_version=7, sentry_key=k"), "");

  EXPECT_EQ(proxyUserInfo("http://puser:pw@127.0.0.1:1"), "puser:pw");
  EXPECT_EQ(proxyUserInfo("puser:pw@127.0.0.1:1"), "puser:pw");
  EXPECT_EQ(proxyUserInfo("http://u:p/w@x:1@h:1"), "u:p/w@x:1");
  EXPECT_EQ(proxyUserInfo("http://h:3128"), "");
  EXPECT_EQ(proxyUserInfo(""), "");
}

TEST(DeliveryRulesTest, EndpointHostIsTheAuthorityWithoutUserInfo) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9000/api/1/store/", "127.0.0.1:9000"},
      {"https://sentry.example.com/api/1/store/", "sentry.example.com"},
      {"https://u:p@[::1]:9/x", "[::1]:9"},
      {"http://h?x", "h"},
      {"no scheme", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(endpointHost(c.url), c.want);
  }
}

// What a reason may show: secrets and user-info go, bytes stay for the
// error line's own escaping.
TEST(DeliveryRulesTest, HideSecretsKeepsTheBytes) {
  EXPECT_EQ(
      hideSecrets("Unsupported proxy scheme for 'foo://u:PW@h:1'\r\n", {}),
      "Unsupported proxy scheme for 'foo://h:1'\r\n");
  EXPECT_EQ(hideSecrets("echo s3 caf\xc3\xa9", {"s3"}),
            "echo [redacted] caf\xc3\xa9");
}

TEST(DebugRulesTest, LinesLoseSecretsUserInfoAndControls) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> secrets;
    std::string want;
  };
  const Case cases[] = {
      {"auth header",
       "X-Sentry-Auth: Sentry sentry_key=k, sentry_secret=s3,KEY",
       {"s3,KEY"},
       "X-Sentry-Auth: Sentry sentry_key=k, sentry_secret=[redacted]"},
      {"secret anywhere",
       "echo s3 and s3",
       {"s3"},
       "echo [redacted] and [redacted]"},
      {"empty secret hides nothing", "a b", {""}, "a b"},
      {"unsupported proxy scheme",
       "Unsupported proxy scheme for 'foo://puser:PW@127.0.0.1:1'",
       {},
       "Unsupported proxy scheme for 'foo://127.0.0.1:1'"},
      {"bad port",
       "Port number was not valid 'http://u:PW@127.0.0.1:99999'",
       {},
       "Port number was not valid 'http://127.0.0.1:99999'"},
      {"unclosed bracket", "bad 'http://u:PW@[::1'", {}, "bad 'http://[::1'"},
      {"space in the password",
       "bad 'http://u:P W@h:1'",
       {},
       "bad 'http://h:1'"},
      {"line break in the password",
       "bad 'http://u:P\r\nW@h:1'",
       {},
       "bad 'http://h:1'"},
      {"up to the last at sign", "http://a@b@h/x@y", {}, "http://h/x@y"},
      {"path keeps its at sign",
       "POST http://127.0.0.1:9/a@b/api/1/store/",
       {},
       "POST http://127.0.0.1:9/a@b/api/1/store/"},
      {"each URL",
       "http://a:b@h and https://c@i?x@y",
       {},
       "http://h and https://i?x@y"},
      {"slash in the password hidden as a secret",
       "bad 'http://u:P/W@h:1'",
       {"u:P/W"},
       "bad 'http://h:1'"},
      {"terminal escapes",
       "HTTP/1.1 200 \x1b]0;owned\x07\x1b[2J",
       {},
       R"(HTTP/1.1 200 \x1b]0;owned\x07\x1b[2J)"},
      {"line breaks, UTF-8 kept, bad bytes",
       "a\nb\rc\t\xc3\xa9\xff",
       {},
       "a\\x0ab\\x0dc\t\xc3\xa9\\xff"},
      {"secret with a control byte", "a s\x01t", {"s\x01t"}, "a [redacted]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debugLine(c.text, c.secrets), c.want);
  }
}

// A secret the server echoes never shows in part, wherever the cut of the
// copied body falls.
TEST(DebugRulesTest, BodyPrefixHidesSecretsAcrossTheCut) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t limit;
    std::string want;
  };
  const std::vector<std::string> secrets = {"", "s3cr3t"};
  const Case cases[] = {
      {"short answer", "ok s3cr3t ok", 64, "ok [redacted] ok"},
      {"secret across the cut", "ok s3cr3t ok", 5, "ok [redacted]"},
      {"cut inside a secret the body holds no more of", "ok s3cr", 5,
       "ok [redacted]"},
      {"cut after a plain start", "ok s3x", 5, "ok s3"},
      {"whole answer ending in a secret's start", "ok s3", 5, "ok s3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debugBodyPrefix(c.body, secrets, c.limit), c.want);
  }
}

}  // namespace
}  // namespace reporting
