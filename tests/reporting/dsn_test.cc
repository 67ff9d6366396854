#include "reporting/dsn.h"

#include <gtest/gtest.h>

namespace reporting {
namespace {

TEST(DsnTest, RefusalsNameTheFirstFailingCheck) {
  struct Case {
    const char* name;
    const char* dsn;
    const char* reason;
  };
  const Case cases[] = {
      {"control byte", "https://k@h/1\n",
       "invalid url: invalid control character in URL"},
      {"bad escape", "https://k%zz@h/1",
       "invalid url: invalid URL escape \"%zz\""},
      {"escaped line feed in the key", "https://k%0Aq@h/1",
       "invalid url: invalid URL escape \"%0A\""},
      {"escaped slash in the host", "https://k@h%2fx/1",
       "invalid url: invalid URL escape \"%2f\""},
      {"no scheme before colon", "://k@h/1",
       "invalid url: missing protocol scheme"},
      {"letters in port", "https://k@h:abc/1",
       "invalid url: invalid port \":abc\" after host"},
      {"unclosed IPv6 host", "https://k@[::1/1",
       "invalid url: missing ']' in host"},
      {"space in host", "https://k@h x/1",
       "invalid url: invalid character \" \" in host name"},
      {"ftp", "ftp://k@h/1", "invalid scheme"},
      {"no scheme at all", "k@h/1", "invalid scheme"},
      {"no user part", "https://h/1", "empty username"},
      {"empty user", "https://:secret@h/1", "empty username"},
      {"no host", "https://k@/1", "empty host"},
      {"port only", "https://k@:9000/1", "empty host"},
      {"port overflows", "https://k@h:99999999999999999999/1", "invalid port"},
      {"no path", "https://k@h", "empty project id"},
      {"root path", "https://k@h/", "empty project id"},
      {"trailing slash", "https://k@h/8/", "invalid project id"},
      {"word", "https://k@h/sentry/abc", "invalid project id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dsn = parseDsn(c.dsn);
    ASSERT_FALSE(dsn);
    EXPECT_EQ(dsn.error().message,
              std::string("[Sentry] DsnParseError: ") + c.reason);
  }
}

TEST(DsnTest, FieldsAndEndpoint) {
  struct Case {
    const char* name;
    const char* dsn;
    const char* publicKey;
    const char* secretKey;
    const char* host;
    int port;
    const char* pathPrefix;
    std::int64_t projectId;
    const char* endpoint;
  };
  const Case cases[] = {
      {"plain https", "https://pub@sentry.example.com/8", "pub", "",
       "sentry.example.com", 443, "", 8,
       "https://sentry.example.com/api/8/store/"},
      {"plain http", "http://pub@h/8", "pub", "", "h", 80, "", 8,
       "http://h/api/8/store/"},
      {"upper-case scheme", "HTTPS://pub@h/8", "pub", "", "h", 443, "", 8,
       "https://h/api/8/store/"},
      {"secret and port", "http://pub:sec@127.0.0.1:9000/42", "pub", "sec",
       "127.0.0.1", 9000, "", 42, "http://127.0.0.1:9000/api/42/store/"},
      {"explicit default port", "https://pub@h:443/8", "pub", "", "h", 443, "",
       8, "https://h/api/8/store/"},
      {"https port on http", "http://pub@h:443/8", "pub", "", "h", 443, "", 8,
       "http://h:443/api/8/store/"},
      {"path prefix", "https://pub@h/sentry/8", "pub", "", "h", 443, "/sentry",
       8, "https://h/sentry/api/8/store/"},
      {"deep prefix", "https://pub@h/a/b/8", "pub", "", "h", 443, "/a/b", 8,
       "https://h/a/b/api/8/store/"},
      {"leading zeros", "https://pub@h/008", "pub", "", "h", 443, "", 8,
       "https://h/api/8/store/"},
      {"query and fragment ignored", "https://pub@h/8?x=1#y", "pub", "", "h",
       443, "", 8, "https://h/api/8/store/"},
      {"escaped key", "https://p%40b@h/8", "p@b", "", "h", 443, "", 8,
       "https://h/api/8/store/"},
      {"escaped prefix", "https://pub@h/a%3Fb%20%25/8", "pub", "", "h", 443,
       "/a?b %", 8, "https://h/a%3Fb%20%25/api/8/store/"},
      {"escaped host", "https://pub@h%C3%A9%25/8", "pub", "", "h\xC3\xA9%",
       443, "", 8, "https://h\xC3\xA9%/api/8/store/"},
      {"IPv6 host", "http://pub@[::1]:9000/3", "pub", "", "::1", 9000, "", 3,
       "http://[::1]:9000/api/3/store/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dsn = parseDsn(c.dsn);
    ASSERT_TRUE(dsn) << dsn.error().message;
    EXPECT_EQ(dsn->publicKey, c.publicKey);
    EXPECT_EQ(dsn->secretKey, c.secretKey);
    EXPECT_EQ(dsn->host, c.host);
    EXPECT_EQ(dsn->port, c.port);
    EXPECT_EQ(dsn->pathPrefix, c.pathPrefix);
    EXPECT_EQ(dsn->projectId, c.projectId);
    EXPECT_EQ(storeEndpoint(*dsn), c.endpoint);
  }
}

TEST(DsnTest, AuthHeaderEndsWithSecretOnlyWhenThereIsOne) {
  const auto at = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1700000000999));
  const std::string client =
      std::string(clientName()) + "/" + std::string(clientVersion());

  auto withoutSecret = parseDsn("https://pub@h/8");
  ASSERT_TRUE(withoutSecret);
  EXPECT_EQ(authHeader(*withoutSecret, at),
            "Sentry sentry_version=7, sentry_timestamp=1700000000, "
            "sentry_client=" +
                client + ", sentry_key=pub");

  auto withSecret = parseDsn("https://pub:sec@h/8");
  ASSERT_TRUE(withSecret);
  EXPECT_EQ(authHeader(*withSecret, at),
            "Sentry sentry_version=7, sentry_timestamp=1700000000, "
            "sentry_client=" +
                client + ", sentry_key=pub, sentry_secret=sec");
}

}  // namespace
}  // namespace reporting
