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
      {"bad escape", "https://k%zz@h/1", "invalid url: invalid URL escape"},
      {"no scheme before colon", "://k@h/1",
       "invalid url: missing protocol scheme"},
      {"letters in port", "https://k@h:abc/1",
       "invalid url: invalid port after host"},
      {"secret read as the port is not quoted", "https://pub:S3CR3T/1",
       "invalid url: invalid port after host"},
      {"unclosed IPv6 host", "https://k@[::1/1",
       "invalid url: missing ']' in host"},
      {"space in host", "https://k@h x/1",
       "invalid url: invalid character in host name"},
      {"ftp", "ftp://k@h/1", "invalid scheme"},
      {"no scheme at all", "k@h/1", "invalid scheme"},
      {"no user part", "https://h/1", "empty username"},
      {"empty user", "https://:secret@h/1", "empty username"},
      // Decoded keys go into X-Sentry-Auth as they are.
      {"CR LF in the public key", "http://pub%0d%0aX-Injected%3A%201@h:9/1",
       "invalid public key"},
      {"line feed in the public key", "http://pub%0aX@h/1",
       "invalid public key"},
      {"NUL in the public key", "http://pub%00@h/1", "invalid public key"},
      {"comma in the public key", "http://a%2Cb@h/1", "invalid public key"},
      {"UTF-8 in the public key", "http://p%C3%A9@h/1", "invalid public key"},
      {"CR LF in the secret key", "http://pub:s%0d%0aX:%201@h/1",
       "invalid secret key"},
      {"comma in the secret key", "http://pub:s%2CKEY@h/1",
       "invalid secret key"},
      {"quote in the secret key", "http://pub:s%22@h/1", "invalid secret key"},
      {"key checked before host", "http://p%0a@h%2F/1", "invalid public key"},
      {"no host", "https://k@/1", "empty host"},
      {"port only", "https://k@:9000/1", "empty host"},
      // A decoded host goes back into the endpoint as it is.
      {"slash in host", "http://pub@127.0.0.1%2Fevil:9/1", "invalid host"},
      {"hash in host", "http://pub@127.0.0.1%23x:9/1", "invalid host"},
      {"question mark in host", "http://pub@h%3Fx/1", "invalid host"},
      {"at sign in host", "http://pub@evil%40127.0.0.1:9/1", "invalid host"},
      {"colon in host", "http://pub@h%3A1/1", "invalid host"},
      {"brackets in host", "http://pub@h%5Bx%5D/1", "invalid host"},
      {"percent in host", "http://pub@h%2541/1", "invalid host"},
      {"backslash in host", "http://pub@h%5Cx/1", "invalid host"},
      {"space in decoded host", "http://pub@h%20x/1", "invalid host"},
      {"no-break space in host", "http://pub@h%C2%A0x/1", "invalid host"},
      {"control in host", "http://pub@h%7F/1", "invalid host"},
      {"C1 control in host", "http://pub@h%C2%9B/1", "invalid host"},
      {"invalid UTF-8 in host", "http://pub@h%FF/1", "invalid host"},
      {"brackets around a name", "http://pub@[evil.example]/1", "invalid host"},
      {"IPv6 zone", "http://pub@[fe80::1%25eth0]/1", "invalid host"},
      {"port overflows", "https://k@h:99999999999999999999/1", "invalid port"},
      // The decoded path is encoded again, but ? and # would end it.
      {"question mark in path", "http://pub@h/a%3Fb/1", "invalid path"},
      {"hash in path", "http://pub@h/a%23b/1", "invalid path"},
      {"CR LF in path", "http://pub@h/a%0d%0aX:%201/1", "invalid path"},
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
      {"printable keys", "https://p%20b:s%7E!@h/8", "p b", "s~!", "h", 443, "",
       8, "https://h/api/8/store/"},
      {"escaped path encoded again", "https://pub@h/a%20b%25/8", "pub", "", "h",
       443, "/a b%", 8, "https://h/a%20b%25/api/8/store/"},
      {"UTF-8 path", "https://pub@h/caf%C3%A9/8", "pub", "", "h", 443,
       "/caf\xc3\xa9", 8, "https://h/caf%C3%A9/api/8/store/"},
      {"path characters that stay", "https://pub@h/a:b@c!$&'()*+,;=-._~/8",
       "pub", "", "h", 443, "/a:b@c!$&'()*+,;=-._~", 8,
       "https://h/a:b@c!$&'()*+,;=-._~/api/8/store/"},
      {"escaped host", "https://pub@ex%61mple.com/8", "pub", "", "example.com",
       443, "", 8, "https://example.com/api/8/store/"},
      {"UTF-8 host", "https://pub@b%C3%BCcher.example/8", "pub", "",
       "b\xc3\xbc"
       "cher.example",
       443, "", 8,
       "https://b\xc3\xbc"
       "cher.example/api/8/store/"},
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
