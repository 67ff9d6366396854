#include "base/redact.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(RedactTest, FindsTheEndOfTheUserInfo) {
  EXPECT_EQ(userInfoEnd("https://pub:sec@host/1", 8), 15u);
  EXPECT_EQ(userInfoEnd("https://a@b@host?x@y", 8), 11u);
  EXPECT_EQ(userInfoEnd("https://host/a@b", 8), std::string::npos);
  EXPECT_EQ(userInfoEnd("https://host", 8), std::string::npos);
}

TEST(RedactTest, HidesTheSecretKeyOfADSN) {
  struct Case {
    const char* dsn;
    const char* shown;
  };
  const Case cases[] = {
      {"https://pub:sec@o1.example.com/42",
       "https://pub:[redacted]@o1.example.com/42"},
      {"http://pub:s:e@c@127.0.0.1:9000/p/7",
       "http://pub:[redacted]@127.0.0.1:9000/p/7"},
      {"https://pub@example.com/1", "https://pub@example.com/1"},
      {"https://pub:@example.com/1", "https://pub:@example.com/1"},
      {"https://example.com:443/1", "https://example.com:443/1"},
      {"https://example.com/a:b@c", "https://example.com/a:b@c"},
      {"not a url:x@y", "not a url:x@y"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    EXPECT_EQ(redactDSN(c.dsn), c.shown);
  }
}

}  // namespace
}  // namespace base
