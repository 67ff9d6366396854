// Asks PHP, the reader the live file is written for, whether it reads what
// the tool wrote as it read the file before: the built binary updates a
// file with itself as all three inputs (nothing to change), and php-cli
// parses both with parse_ini_file(FILE, true, INI_SCANNER_NORMAL).

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/php.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace opts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// PHP's reading of the file as JSON: null when PHP refuses the file.
const char* const readWhole =
    "echo json_encode(parse_ini_file($argv[1], true, INI_SCANNER_NORMAL),"
    " JSON_INVALID_UTF8_SUBSTITUTE);";

// For each line of the file, "k = LINE" followed by a second key, on its
// own: PHP's value of k when PHP reads both keys from it, else nothing. The
// second key catches a quote that would run on into the next line.
const char* const readEachLine =
    "$out = []; foreach (file($argv[1], FILE_IGNORE_NEW_LINES) as $i => $l) {"
    " $r = @parse_ini_string(\"k = $l\\nzz = 1\\n\", false,"
    " INI_SCANNER_NORMAL);"
    " if ($r !== false && count($r) == 2 && isset($r['k'])"
    " && ($r['zz'] ?? '') === '1') $out[$i] = $r['k']; }"
    " echo json_encode($out, JSON_FORCE_OBJECT | "
    "JSON_INVALID_UTF8_SUBSTITUTE);";

class E2ePhpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    php = testsupport::phpBinary();
    if (php.empty()) GTEST_SKIP() << "php-cli is not installed";
  }

  json runPhp(const char* script, const fs::path& file) {
    return testsupport::runPhp(php, script, file);
  }

  // Updates a copy of source with source as both defaults; gives the copy.
  fs::path updated(const fs::path& source, const std::string& layout) {
    const fs::path live = dir / "module.ini";
    fs::copy_file(source, live, fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {
        "-update",     "-old", source.string(), "-cur",
        live.string(), "-new", source.string()};
    if (!layout.empty()) args.push_back(layout);
    const testkit::ProcessOutcome p = testsupport::runTool(args);
    EXPECT_TRUE(p.isExited && p.status == 0) << source << ": " << p.err;
    return live;
  }

  std::string php;
  testsupport::ScratchDir scratch{"korv-php"};
  const fs::path dir = scratch.path();
};

TEST_F(E2ePhpTest, DebianPhpFilesReadAsBefore) {
  std::error_code ignored;
  if (!fs::is_directory("/usr/lib/php", ignored)) {
    GTEST_SKIP() << "no /usr/lib/php";
  }
  const std::vector<fs::path> files = testsupport::debianPhpFiles();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const json before = runPhp(readWhole, file);
    ASSERT_TRUE(before.is_object());
    for (const char* layout : {"", "-pretty"}) {
      SCOPED_TRACE(layout);
      const json after = runPhp(readWhole, updated(file, layout));
      // As a JSON patch from PHP's reading before to its reading after.
      EXPECT_EQ(json::diff(before, after), json::array());
    }
  }
}

// Every value in every form the writer keeps ("...", '...' and bare), with
// and without an inline comment. Left out, because the two read them
// differently (the README lists them): "#" outside quotes, which starts a
// comment for the tool only; a trailing backslash outside quotes, which
// joins the next line for the tool only. Backquotes and """...""" are text
// and escapes to PHP, so the writer moves their values to a form PHP reads
// as the tool does (E2ePhpUpdateTest).
std::vector<std::string> valueLines() {
  const char* const values[] = {
      "Off",  "On",      "E_ALL",  "null",  "1.5",
      "a;b",  "a#b",     "a=b",    "a,b=c", "a b",
      " sp ", "x\"y",    "x'y",    "a\\b",  "\\\\",
      "C:\\", "${HOME}", "a$b",    "a;$b",  "a|b",
      "!x",   "a;b\"c",  "it's;x", "",      "a=href,area=href,frame=src,form="};
  std::vector<std::string> lines;
  for (const std::string value : values) {
    const bool bareIsAlike =
        value.find('#') == std::string::npos && !value.ends_with('\\');
    std::vector<std::string> forms = {"\"" + value + "\"", "'" + value + "'"};
    if (bareIsAlike) forms.push_back(value);
    for (const std::string& form : forms) {
      lines.push_back(form);
      lines.push_back(form + " ; note");
    }
  }
  return lines;
}

TEST_F(E2ePhpTest, QuotedAndBareValuesReadAsBefore) {
  const std::vector<std::string> lines = valueLines();
  const fs::path candidates = dir / "candidates";
  std::string candidateText;
  for (const std::string& line : lines) candidateText += line + "\n";
  testsupport::writeFile(candidates, candidateText);
  // Only the lines PHP reads at all make a test.
  const json accepted = runPhp(readEachLine, candidates);
  ASSERT_TRUE(accepted.is_object());
  const fs::path source = dir / "values.ini";
  std::vector<std::string> keyLines;  // "kN = LINE", by N
  std::string sourceText;
  for (const auto& [index, value] : accepted.items()) {
    keyLines.push_back("k" + index + " = " + lines[std::stoul(index)]);
    sourceText += keyLines.back() + "\n";
  }
  testsupport::writeFile(source, sourceText);
  ASSERT_GT(keyLines.size(), lines.size() / 2);

  const json before = runPhp(readWhole, source);
  ASSERT_TRUE(before.is_object());
  for (const auto& [index, value] : accepted.items()) {
    ASSERT_EQ(before.value("k" + index, json()), value)
        << lines[std::stoul(index)];
  }
  for (const char* layout : {"", "-pretty"}) {
    SCOPED_TRACE(layout);
    const fs::path written = updated(source, layout);
    const json after = runPhp(readWhole, written);
    ASSERT_TRUE(after.is_object()) << testsupport::readFile(written);
    for (const std::string& line : keyLines) {
      const std::string key = line.substr(0, line.find(' '));
      EXPECT_EQ(after.value(key, json()), before[key]) << line;
    }
  }
}

}  // namespace
}  // namespace opts
