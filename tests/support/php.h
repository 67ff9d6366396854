#ifndef OPTS_TESTS_SUPPORT_PHP_H_
#define OPTS_TESTS_SUPPORT_PHP_H_

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testkit/process.h"

// php-cli as the oracle of how PHP reads what the tool writes: tests hand
// it a file and a few lines of PHP, and read back its answer as JSON.
namespace testsupport {

// The php-cli binary, or "" when it is not installed.
inline std::string phpBinary() {
  for (const char* path : {"/usr/bin/php", "/usr/local/bin/php"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs script with php -n (no php.ini), file as its first argument, and
// gives what it printed as JSON; a failure to run, or anything on standard
// error, fails the test.
inline nlohmann::json runPhp(const std::string& php, const char* script,
                             const std::filesystem::path& file) {
  const testkit::ProcessOutcome p =
      testkit::runProcess({.argv = {php, "-n", "-d", "display_errors=stderr",
                                    "-r", script, file.string()},
                           .env = testkit::quietEnvironment()});
  EXPECT_EQ(p.setUpError, "");
  EXPECT_EQ(p.err, "") << file;
  return nlohmann::json::parse(p.out, nullptr, false);
}

// PHP's reading of each value text in a JSON array of texts (the file): for
// the key line "k = TEXT" followed by a second key, PHP's value of k, or
// null when PHP fails on the line or does not read both keys from it as
// two keys with the second intact.
inline const char* const phpReadsEachValue =
    "$out = []; foreach (json_decode(file_get_contents($argv[1])) as $v) {"
    " $r = @parse_ini_string(\"k = $v\\nzz = 1\\n\", false,"
    " INI_SCANNER_NORMAL);"
    " $out[] = ($r !== false && count($r) == 2 && array_key_exists('k', $r)"
    " && ($r['zz'] ?? '') === '1') ? $r['k'] : null; }"
    " echo json_encode($out, JSON_INVALID_UTF8_SUBSTITUTE);";

// PHP's reading of a whole file, sections kept, as JSON: null when PHP
// refuses the file.
inline const char* const phpReadsWholeFile =
    "echo json_encode(@parse_ini_file($argv[1], true, INI_SCANNER_NORMAL),"
    " JSON_INVALID_UTF8_SUBSTITUTE);";

// Debian's own php.ini files and the module files the php packages install.
inline std::vector<std::filesystem::path> debianPhpFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  const auto addIni = [&](const fs::path& top, bool recursive) {
    std::error_code ignored;
    if (!fs::is_directory(top, ignored)) return;
    const auto add = [&](const fs::directory_entry& entry) {
      if (entry.is_regular_file() && entry.path().extension() == ".ini") {
        files.push_back(entry.path());
      }
    };
    if (recursive) {
      for (const auto& e : fs::recursive_directory_iterator(top)) add(e);
    } else {
      for (const auto& e : fs::directory_iterator(top)) add(e);
    }
  };
  for (const auto& entry : fs::directory_iterator("/usr/lib/php")) {
    for (const char* name : {"php.ini-production", "php.ini-development"}) {
      if (fs::is_regular_file(entry.path() / name)) {
        files.push_back(entry.path() / name);
      }
    }
  }
  for (const auto& entry : fs::directory_iterator("/usr/share")) {
    if (entry.path().filename().string().starts_with("php")) {
      addIni(entry.path(), true);
    }
  }
  if (fs::is_directory("/etc/php")) {
    for (const auto& entry : fs::directory_iterator("/etc/php")) {
      addIni(entry.path() / "mods-available", false);
    }
  }
  return files;
}

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_PHP_H_
