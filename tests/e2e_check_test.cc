// Runs the built binary with -check on fixture files in a fresh temporary
// directory: every form of line it prints, the same differences as JSON
// (read back with a JSON parser), and diff's exit statuses. A loopback
// server named by -sentry_dsn shows that nothing is ever sent.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flags.h"
#include "support/files.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "testkit/loopback_server.h"

namespace opts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::ProcessOutcome;
using testsupport::expectedStdout;
using testsupport::writeFile;

class E2eCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  ~E2eCheckTest() override {
    EXPECT_TRUE(server.requests().empty()) << "-check sent a report";
  }

  void givenFiles(const std::string& oldText, const std::string& curText) {
    writeFile(oldPath, oldText);
    writeFile(curPath, curText);
  }

  // -check on old.ini and curPath, with a DSN that a report would use and
  // a new.ini that does not exist, then options.
  ProcessOutcome check(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"-check", "-sentry_dsn",
                                     server.dsn("pub")};
    args.insert(args.end(), {"-old", oldPath.string(), "-cur", curPath.string(),
                             "-new", (dir / "new.ini").string()});
    args.insert(args.end(), options.begin(), options.end());
    ProcessOutcome outcome = testsupport::runTool(args);
    EXPECT_EQ(outcome.setUpError, "");
    EXPECT_TRUE(outcome.isExited) << "ended by signal " << outcome.signal;
    return outcome;
  }

  // What -format json printed after start-up's line, parsed; it must be
  // one line of valid JSON (and so of valid UTF-8).
  static json document(const ProcessOutcome& o) {
    const std::string start = expectedStdout();
    EXPECT_TRUE(o.out.starts_with(start)) << o.out;
    const std::string text = o.out.substr(start.size());
    EXPECT_TRUE(text.ends_with("\n")) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    return json::parse(text, nullptr, false);
  }
  json documentOf(const json& differences) const {
    return json{{"old", oldPath.string()},
                {"current", curPath.string()},
                {"differences", differences}};
  }

  testsupport::ScratchDir scratch{"korv-e2e-check"};
  const fs::path dir = scratch.path();
  const fs::path oldPath = dir / "old.ini";
  fs::path curPath = dir / "cur.ini";
  testkit::LoopbackHttpServer server;
};

// Each case in both formats. The JSON holds the same differences, a missing
// key's value as null and a byte that is not UTF-8 as U+FFFD.
TEST_F(E2eCheckTest, EveryLineFormInTextAndJson) {
  struct Case {
    const char* name;
    std::string oldText, curText;
    std::string text;
    const char* differences;  // the JSON array
  };
  const Case cases[] = {
      {"a changed value; other sections take no part",
       "a = 1\nb = 2\n[s]\nx = 1\n", "a = 1\nb = 5\n[s]\nx = 2\n[t]\ny = 1\n",
       "b: default 2, current 5\n",
       R"([{"key": "b", "default": "2", "current": "5"}])"},
      {"keys one file lacks, empty or not: the live file's first",
       "c = 3\ng =\na = 1\n", "d = 7\ne =\na = 1\n",
       "d: default (absent), current 7\n"
       "e: default (absent), current \n"
       "c: default 3, current (absent)\n"
       "g: default , current (absent)\n",
       R"([{"key": "d", "default": null, "current": "7"},
           {"key": "e", "default": null, "current": ""},
           {"key": "c", "default": "3", "current": null},
           {"key": "g", "default": "", "current": null}])"},
      {"a repeated directive, its values joined",
       "extension=a\nextension=b\nx[]=1\n", "extension=a\n",
       "extension: default a, b, current a\n"
       "x[]: default 1, current (absent)\n",
       R"([{"key": "extension", "default": "a, b", "current": "a"},
           {"key": "x[]", "default": "1", "current": null}])"},
      {"escapes: a line feed, a control, a byte that is not UTF-8", "k = x\n",
       "k = \"\"\"p\nq\"\"\"\nt\xff = \x1b[2J\nu = caf\xc3\xa9\n",
       "k: default x, current p\\x0aq\n"
       "t\\xff: default (absent), current \\x1b[2J\n"
       "u: default (absent), current caf\xc3\xa9\n",
       R"([{"key": "k", "default": "x", "current": "p\nq"},
           {"key": "t\ufffd", "default": null, "current": "\u001b[2J"},
           {"key": "u", "default": null, "current": "caf\u00e9"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFiles(c.oldText, c.curText);
    const ProcessOutcome text = check();
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, expectedStdout() + c.text);
    EXPECT_EQ(text.err, "");

    const ProcessOutcome asJson = check({"-format", "json"});
    EXPECT_EQ(asJson.status, 1);
    EXPECT_EQ(asJson.err, "");
    const json got = document(asJson);
    ASSERT_FALSE(got.is_discarded()) << asJson.out;
    EXPECT_EQ(got, documentOf(json::parse(c.differences)));
  }
}

// 0 when the default sections agree, 1 when they differ, 2 when they cannot
// be compared or the command line is wrong; trouble is one line on
// standard error (or the usage text after the problem line) and nothing on
// standard output.
TEST_F(E2eCheckTest, ExitStatusIsDiffs) {
  const fs::path openDir = dir / "open";
  fs::create_directory(openDir);
  ASSERT_EQ(::chmod(openDir.c_str(), 0777), 0);
  const std::string usage = usageText("korv-php-opts");
  struct Case {
    const char* name;
    const char* oldText;  // nullptr: no old defaults
    const char* curText;
    std::vector<std::string> options;
    bool isInOpenDir;
    int status;
    std::string out, err;  // DIR stands for the scratch directory
  };
  const Case cases[] = {
      {"the default sections agree",
       "a = 1\n[s]\nx = 1\n",
       "; edited\na = 1\n[s]\nx = 2\n",
       {},
       false,
       0,
       "",
       ""},
      {"they agree, as json",
       "a = 1\n",
       "a = 1\n",
       {"-format=json"},
       false,
       0,
       R"({"old":"DIR/old.ini","current":"DIR/cur.ini","differences":[]})"
       "\n",
       ""},
      {"they differ",
       "a = 1\n",
       "a = 2\n",
       {},
       false,
       1,
       "a: default 1, current 2\n",
       ""},
      // The members in the documented order, which a parsed object loses.
      {"they differ, as json",
       "a = 1\n",
       "a = 2\n",
       {"-format", "json"},
       false,
       1,
       R"({"old":"DIR/old.ini","current":"DIR/cur.ini","differences":[)"
       R"({"key":"a","default":"1","current":"2"}]})"
       "\n",
       ""},
      {"the old defaults missing",
       nullptr,
       "a = 1\n",
       {"-format=json"},
       false,
       2,
       "",
       "korv-php-opts: open DIR/old.ini: No such file or directory\n"},
      {"the live file does not parse",
       "a = 1\n",
       "a = 1\nfoo\n",
       {},
       false,
       2,
       "",
       "korv-php-opts: DIR/cur.ini:2: key-value delimiter not found: foo\n"},
      {"the live file's directory is writable by every user",
       "a = 1\n",
       "a = 2\n",
       {},
       true,
       2,
       "",
       "korv-php-opts: DIR/open: directory is writable by every user"},
      {"with -update",
       "a = 1\n",
       "a = 2\n",
       {"-update"},
       false,
       2,
       "",
       "-check and -update cannot be used together\n" + usage},
      {"an unknown format",
       "a = 1\n",
       "a = 2\n",
       {"-format", "xml"},
       false,
       2,
       "",
       "invalid value \"xml\" for -format: want text or json\n" + usage},
  };
  const auto inDir = [&](std::string text) {
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) {
      text.replace(at, 3, dir.string());
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    curPath = (c.isInOpenDir ? openDir : dir) / "cur.ini";
    fs::remove(oldPath);
    if (c.oldText != nullptr) writeFile(oldPath, c.oldText);
    writeFile(curPath, c.curText);
    const ProcessOutcome o = check(c.options);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, expectedStdout() + inDir(c.out));
    if (c.isInOpenDir) {
      // The rest of the line names the owner and says what to do.
      EXPECT_TRUE(o.err.starts_with(inDir(c.err))) << o.err;
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    } else {
      EXPECT_EQ(o.err, inDir(c.err));
    }
  }
}

}  // namespace
}  // namespace opts
