#include "base/format.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(FormatTextTest, Verbs) {
  struct Case {
    const char* format;
    std::vector<std::string_view> values;
    const char* text;
  };
  const Case cases[] = {
      {"Configs differ: %s", {"a %d b"}, "Configs differ: a %d b"},
      {"%v|%q|100%%", {"x", "y\"z"}, "x|\"y\\\"z\"|100%"},
      {"%s and %s", {"a"}, "a and %!s(MISSING)"},
      {"%d", {"7"}, "%!d(string=7)"},
      {"x", {"a", "b"}, "x%!(EXTRA string=a, string=b)"},
      {"end %", {}, "end %!(NOVERB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatText(c.format, c.values), c.text);
  }
}

}  // namespace
}  // namespace base
