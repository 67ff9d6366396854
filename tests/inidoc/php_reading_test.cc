#include "inidoc/php_reading.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/php.h"
#include "support/scratch_dir.h"

namespace inidoc {
namespace {

// Cut: PHP ends the value at the quote and reads the rest of the line as a
// line of its own, which the model takes for a broken line.
enum Outcome { Exact, Inexact, Broken, Cut };

struct Case {
  std::string text;  // after "k = "
  Outcome outcome;
  std::string value = "";  // PHP's value when Exact
};

// How PHP reads each form, as data; the test below holds php-cli to it.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // single quotes: raw up to the next '
      {"'a;b'", Exact, "a;b"},
      {"'C:\\'", Exact, "C:\\"},
      {"'${HOME}'", Exact, "${HOME}"},
      {"'a\"b'", Exact, "a\"b"},
      {"'a' 'b'", Exact, "a b"},
      {"'it''s'", Exact, "its"},
      {"'a", Broken},
      {"''", Cut},
      {"'a''", Cut},
      {"Don't panic", Broken},
      // double quotes
      {"\"a;b\"", Exact, "a;b"},
      {"\"a\\\"b\"", Exact, "a\"b"},
      {"\"a\\\\b\"", Exact, "a\\b"},
      {"\"a\\$b\"", Exact, "a$b"},
      {"\"a\\xb\"", Exact, "a\\xb"},
      {"\"a$b\"", Exact, "a$b"},
      {"\"C:\\dir\\\"", Exact, "C:\\dir\\"},
      {"\"x;\\\"y\\\"\"", Exact, "x;\"y\""},
      {"\"a\" 1", Exact, "a1"},
      {"\"a\" b", Inexact},
      {"\"a;b\" ;c", Exact, "a;b"},
      {"\"\"\"a;b\"\"\"", Exact, "a;b"},
      {"\"a\\\" ;c", Broken},
      {"\"${HOME}/x\"", Inexact},
      {"\"a${\"", Broken},
      {"\"a", Broken},
      {"x\"y", Broken},
      // bare: keywords, constants, operators, $, \, comments
      {"Off", Exact, ""},
      {"oN", Exact, "1"},
      {"none", Exact, ""},
      {"null", Exact, ""},
      {"yes  ;c", Exact, "1"},
      {"on x", Broken},
      {"Offline", Inexact},
      {"E_ALL", Inexact},
      {"E_ALL & ~E_NOTICE", Inexact},
      {"!(a)", Inexact},
      {"a|", Broken},
      {"(a", Broken},
      {"a~b", Broken},
      {"1.5", Exact, "1.5"},
      {"-1", Exact, "-1"},
      {"/var/log/x.log", Exact, "/var/log/x.log"},
      {"a-b/c:d", Exact, "a-b/c:d"},
      {"a#b", Exact, "a#b"},
      {"a;b", Inexact},
      {"1;b", Exact, "1"},
      {"a=b", Broken},
      {"a{b}", Exact, "a{b}"},
      {"a$", Broken},
      {"a$b", Exact, "a$b"},
      {"1$;b", Exact, "1$;b"},
      {"$\\$", Broken},
      {"a\\", Exact, "a\\"},
      {"1\\", Exact, "1\\"},
      {"${HOME}", Inexact},
      {"1 2\t", Exact, "1 2"},
      {"`Off`", Exact, "`Off`"},
      {"`a;b`", Exact, "`a"},
      {"", Exact, ""},
  };
  return table;
}

TEST(PhpReadingTest, ModelReadsEachFormAsTheTableSays) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.text);
    const PhpReading reading = phpReading(c.text);
    EXPECT_EQ(reading.isBroken, c.outcome == Broken || c.outcome == Cut);
    EXPECT_EQ(!reading.isBroken && reading.isExact, c.outcome == Exact);
    if (c.outcome == Exact) {
      EXPECT_EQ(reading.value, c.value);
    }
  }
}

// The table is PHP's own reading: php-cli fails or runs on exactly where it
// says Broken, and gives the value where it says Exact.
TEST(PhpReadingTest, PhpReadsEachFormAsTheTableSays) {
  const std::string php = testsupport::phpBinary();
  if (php.empty()) GTEST_SKIP() << "php-cli is not installed";
  testsupport::ScratchDir scratch("korv-php-model");
  const auto file = scratch.path() / "values.json";
  nlohmann::json texts = nlohmann::json::array();
  for (const Case& c : cases()) texts.push_back(c.text);
  testsupport::writeFile(file, texts.dump());
  const nlohmann::json read =
      testsupport::runPhp(php, testsupport::phpReadsEachValue, file);
  ASSERT_TRUE(read.is_array());
  ASSERT_EQ(read.size(), cases().size());
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& c = cases()[i];
    SCOPED_TRACE(c.text);
    if (c.outcome == Cut) continue;
    EXPECT_EQ(read[i].is_null(), c.outcome == Broken) << read[i];
    if (c.outcome == Exact) {
      EXPECT_EQ(read[i], c.value);
    }
  }
}

// Comment lines, and whether PHP passes over each as the tool does; the
// test after this one holds php-cli to the table.
struct CommentCase {
  const char* line;
  bool isIgnored;
};
const CommentCase commentCases[] = {
    {"; a = b \"c\" {$x}", true},
    {"# plain words", true},
    {"# it's, ok? yes: 1]", true},
    {"#", true},
    {"# a = b", false},
    {"# say \"hi\"", false},
    {"# ${HOME}", false},
    {"# (x)", false},
    {"# a | b", false},
    {"# [s]", false},
    {"# !", false},
    {"# ^~&", false},
};

TEST(PhpReadingTest, TellsTheCommentLinesPhpPassesOver) {
  for (const CommentCase& c : commentCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(isIgnoredByPhp(c.line), c.isIgnored);
  }
}

TEST(PhpReadingTest, PhpPassesOverTheCommentLinesTheTableSays) {
  const std::string php = testsupport::phpBinary();
  if (php.empty()) GTEST_SKIP() << "php-cli is not installed";
  testsupport::ScratchDir scratch("korv-php-comments");
  for (const CommentCase& c : commentCases) {
    SCOPED_TRACE(c.line);
    const auto file = scratch.path() / "comment.ini";
    testsupport::writeFile(file, std::string(c.line) + "\nk = 1\n");
    const nlohmann::json read =
        testsupport::runPhp(php, testsupport::phpReadsWholeFile, file);
    const bool isIgnored = read == nlohmann::json{{"k", "1"}};
    EXPECT_EQ(isIgnored, c.isIgnored) << read;
  }
}

}  // namespace
}  // namespace inidoc
