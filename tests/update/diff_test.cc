/*
 * Compares the exact text of unifiedDiff with a table of cases, from equal texts, which give no
 * header either, to changes that need two hunks.
 */
#include "update/diff.h"

#include <string>

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(DiffTest, WritesUnifiedHunks) {
  struct Case {
    const char* name;
    std::string before, after, diff;
  };
  const std::string header = "--- m.ini\n+++ m.ini (updated)\n";
  const Case cases[] = {
      {"equal texts", "a\nb\n", "a\nb\n", ""},
      {"one line changed", "a\nb\n", "a\nc\n",
       header + "@@ -1,2 +1,2 @@\n a\n-b\n+c\n"},
      {"a line added to an empty text", "", "a\n",
       header + "@@ -0,0 +1 @@\n+a\n"},
      {"no line feed at the end", "a", "b\n",
       header + "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n"},
      {"carriage returns kept", "a\r\n", "b\r\n",
       header + "@@ -1 +1 @@\n-a\r\n+b\r\n"},
      {"changes far apart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       "x\n2\n3\n4\n5\n6\n7\n8\n9\ny\n",
       header + "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n"
                " 9\n-10\n+y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unifiedDiff(c.before, c.after, "m.ini", "m.ini (updated)"),
              c.diff);
  }
}

}  // namespace
}  // namespace update
