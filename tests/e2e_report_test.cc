// Runs the built binary in report mode against loopback servers that the
// tests start, with fixture files in a fresh temporary directory, and checks
// what reaches the server, the exit status and both output streams.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "flags.h"
#include "fs.h"
#include "support/event_schema.h"
#include "support/loopback_server.h"
#include "support/run_process.h"
#include "update.h"

namespace opts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::expectedStdout;
using testsupport::HttpTestServer;
using testsupport::ProcessOutcome;

const char* const programFile = "korv-php-opts";

// The default sections differ in every way a report lists; the comments,
// the key order and the other section differ too but must not show.
const char* const oldDefaults =
    "; shipped defaults\n"
    "c = 3\n"
    "a = 1\n"
    "e =\n"
    "b = 2\n"
    "\n"
    "[other]\n"
    "x = 1\n";
const char* const driftedLive =
    "d = 7\n"
    "; tuned by the administrator\n"
    "a = 1\n"
    "b = 5\n"
    "\n"
    "[other]\n"
    "x = 2\n"
    "y = 3\n";
// The live file's keys in its order, then the old keys it lacks in theirs.
const char* const driftMessage =
    "Configs differ: "
    "key: d, default value: , current value: 7|"
    "key: b, default value: 2, current value: 5|"
    "key: c, default value: 3, current value: |"
    "key: e, default value: , current value: ";
// Same default section as oldDefaults, other comments, order and sections.
const char* const untouchedLive =
    "b = 2\n"
    "; edited comment\n"
    "a = 1\n"
    "c = 3\n"
    "e =\n"
    "\n"
    "[other]\n"
    "x = 9\n";

double seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// The tags the tool should send, from the host's own /etc/os-release; none
// when that file cannot be read.
std::optional<json> hostTags() {
  std::ifstream in("/etc/os-release", std::ios::binary);
  if (!in) return std::nullopt;
  std::string id, version, line;
  while (std::getline(in, line)) {
    std::string_view text = base::trim(line);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = text.substr(equals + 1);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    if (text.substr(0, equals) == "ID") id = value;
    if (text.substr(0, equals) == "VERSION_ID") version = value;
  }
  return json{{"name", programFile},
              {"os.name", base::toLower(id)},
              {"os.version", base::toLower(version)}};
}

class E2eReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "korv-e2e-report-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes old.ini and cur.ini; a null text leaves that file out.
  void givenFiles(const char* old, const char* live) {
    for (const auto& [name, text] :
         {std::pair{"old.ini", old}, {"cur.ini", live}}) {
      fs::remove(dir / name);
      if (text != nullptr) std::ofstream(dir / name, std::ios::binary) << text;
    }
  }

  std::string dsn(const std::string& keys = "pub",
                  const std::string& path = "/1") const {
    return dsnAt(server.port, keys, path);
  }
  static std::string dsnAt(int port, const std::string& keys = "pub",
                           const std::string& path = "/1") {
    return "http://" + keys + "@127.0.0.1:" + std::to_string(port) + path;
  }

  // Runs the binary on old.ini and cur.ini (and a new.ini that does not
  // exist, which report mode never reads), then options. The environment is
  // this process's without debug, Sentry and proxy variables, plus extraEnv.
  ProcessOutcome runTool(const std::vector<std::string>& options,
                         const std::vector<std::string>& extraEnv = {},
                         std::function<const char*()> prepare = {}) {
    std::vector<std::string> argv = {KORV_BINARY,
                                     "-old",
                                     (dir / "old.ini").string(),
                                     "-cur",
                                     (dir / "cur.ini").string(),
                                     "-new",
                                     (dir / "new.ini").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> env = testsupport::quietEnvironment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    ProcessOutcome outcome = testsupport::runProcess(
        {.argv = argv, .env = env, .prepare = std::move(prepare)});
    EXPECT_FALSE(outcome.isTimedOut) << "the binary did not end in 20 seconds";
    return outcome;
  }

  // A run that ended by itself with status 0 and printed nothing.
  static void expectQuietSuccess(const ProcessOutcome& o) {
    EXPECT_EQ(o.setUpError, "");
    EXPECT_TRUE(o.isExited) << "ended by signal " << o.signal;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, expectedStdout());
    EXPECT_EQ(o.err, "");
  }

  // The bodies the server received, each parsed as JSON; a body that is
  // not valid JSON (invalid UTF-8 included) fails the test.
  static std::vector<json> receivedEvents(const HttpTestServer& at) {
    std::vector<json> events;
    for (const auto& request : at.requests()) {
      json event = json::parse(request.body, nullptr, false);
      EXPECT_FALSE(event.is_discarded()) << "not JSON: " << request.body;
      events.push_back(std::move(event));
    }
    return events;
  }
  std::vector<json> receivedEvents() const { return receivedEvents(server); }

  fs::path dir;
  HttpTestServer server;
};

TEST_F(E2eReportTest, DriftIsReportedInOneRequest) {
  struct Case {
    const char* name;
    const char* keys;
    const char* dsnPath;
    const char* storePath;
    const char* authTail;
  };
  const Case cases[] = {
      {"public key only", "pub", "/1", "/api/1/store/", ", sentry_key=pub"},
      {"path prefix and secret", "pub:sec", "/sentry/1", "/sentry/api/1/store/",
       ", sentry_key=pub, sentry_secret=sec"},
  };
  const std::optional<json> tags = hostTags();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer store;
    givenFiles(oldDefaults, driftedLive);
    expectQuietSuccess(
        runTool({"-sentry_dsn", dsnAt(store.port, c.keys, c.dsnPath)}));

    const auto requests = store.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, c.storePath);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const std::string auth = requests[0].header("X-Sentry-Auth");
    EXPECT_EQ(auth.rfind("Sentry sentry_version=7, sentry_timestamp=", 0), 0u)
        << auth;
    ASSERT_GE(auth.size(), std::strlen(c.authTail));
    EXPECT_EQ(auth.substr(auth.size() - std::strlen(c.authTail)), c.authTail)
        << auth;

    const json event = receivedEvents(store).at(0);
    EXPECT_EQ(event["message"], driftMessage);
    EXPECT_EQ(event["level"], "info");
    if (tags) {
      EXPECT_EQ(event["tags"], *tags);
    } else {
      EXPECT_EQ(event["tags"]["name"], programFile);
    }
    EXPECT_FALSE(event.contains("release"));
    EXPECT_FALSE(event.contains("environment"));
  }
}

TEST_F(E2eReportTest, SentEventMatchesSentrysSchema) {
  givenFiles(oldDefaults, driftedLive);
  expectQuietSuccess(
      runTool({"-sentry_dsn", dsn()},
              {"SENTRY_RELEASE=1.0", "SENTRY_ENVIRONMENT=prod"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(testsupport::eventSchemaProblems({requests[0].body}, dir),
            std::nullopt);
}

TEST_F(E2eReportTest, MatchingDefaultSectionsSendNothing) {
  givenFiles(oldDefaults, untouchedLive);
  const ProcessOutcome o = runTool({"-sentry_dsn", dsn()});
  expectQuietSuccess(o);
  EXPECT_TRUE(server.requests().empty());
  // Nothing was queued, so the final flush must not wait out its limit.
  EXPECT_LT(seconds(o.elapsed), 2.0);
}

TEST_F(E2eReportTest, UnloadableFileSendsNothing) {
  struct Case {
    const char* name;
    const char* old;
    const char* live;
    const char* failing;  // the file whose load error the debug line shows
  };
  const Case cases[] = {
      {"live file does not parse", oldDefaults, "a = 1\nno delimiter\n",
       "cur.ini"},
      {"old defaults missing", nullptr, driftedLive, "old.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFiles(c.old, c.live);
    expectQuietSuccess(runTool({"-sentry_dsn", dsn()}));

    auto load = loadIni(osFileSystem(), (dir / c.failing).string());
    ASSERT_FALSE(load);
    const ProcessOutcome debug =
        runTool({"-sentry_dsn", dsn()}, {"KORV_PHP_OPTS_DEBUG=1"});
    EXPECT_EQ(debug.status, 0);
    EXPECT_EQ(debug.out, expectedStdout());
    EXPECT_EQ(debug.err, "korv-php-opts: " + base::errorLine(load.error()) +
                             "\n");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(E2eReportTest, RefusedDsnEndsTheRunBeforeAnyRead) {
  struct Case {
    const char* name;
    std::string dsn;
    const char* reason;
  };
  const Case cases[] = {
      {"ftp scheme",
       "ftp://pub@127.0.0.1:" + std::to_string(server.port) + "/1",
       "invalid scheme"},
      {"no public key",
       "http://127.0.0.1:" + std::to_string(server.port) + "/1",
       "empty username"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drifted files: a run that went on would send a report.
    givenFiles(oldDefaults, driftedLive);
    expectQuietSuccess(runTool({"-sentry_dsn", c.dsn}));

    // Missing old defaults: a run that went on to the files would add a
    // second debug line for the failed load.
    givenFiles(nullptr, driftedLive);
    const ProcessOutcome debug =
        runTool({"-sentry_dsn", c.dsn}, {"KORV_PHP_OPTS_DEBUG=1"});
    EXPECT_EQ(debug.status, 0);
    EXPECT_EQ(debug.out, expectedStdout());
    EXPECT_EQ(debug.err,
              std::string("korv-php-opts: [Sentry] DsnParseError: ") +
                  c.reason + "\n");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(E2eReportTest, DebugCopiesTheExchangeWithoutTheSecret) {
  const std::string secret = "s3cr3t-7f1d";
  server.answerWith(200, {{"X-Answer", "yes"}}, R"({"id":"answered"})");
  givenFiles(oldDefaults, driftedLive);
  const ProcessOutcome o =
      runTool({"-sentry_dsn", dsn("pub:" + secret)}, {"KORV_PHP_OPTS_DEBUG=1"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, expectedStdout());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].header("X-Sentry-Auth").find("sentry_secret=" + secret),
            std::string::npos)
      << "the server itself must get the secret";
  for (const std::string& part :
       {"POST http://127.0.0.1:" + std::to_string(server.port) +
            "/api/1/store/",
        std::string("sentry_key=pub, sentry_secret=[redacted]"),
        requests[0].body, std::string("X-Answer: yes"),
        std::string(R"({"id":"answered"})")}) {
    EXPECT_NE(o.err.find(part), std::string::npos) << "missing: " << part;
  }
  EXPECT_EQ(o.err.find(secret), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find(secret), std::string::npos);
}

TEST_F(E2eReportTest, UnreachableServerStillEndsWithStatusZero) {
  testsupport::RawListener silent;  // accepts connections, never answers
  struct Case {
    const char* name;
    int port;
    double atLeast, atMost;  // seconds
  };
  const Case cases[] = {
      // The final flush gives up after 3 seconds with the request in flight.
      {"server never answers", silent.port, 2.5, 6.0},
      {"connection refused", testsupport::refusedPort(), 0.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFiles(oldDefaults, driftedLive);
    const ProcessOutcome o = runTool({"-sentry_dsn", dsnAt(c.port)});
    expectQuietSuccess(o);
    EXPECT_GE(seconds(o.elapsed), c.atLeast);
    EXPECT_LE(seconds(o.elapsed), c.atMost);
  }
}

TEST_F(E2eReportTest, TooManyRequestsAnswerStillExitsZero) {
  server.answerWith(429, {{"Retry-After", "120"}});
  givenFiles(oldDefaults, driftedLive);
  expectQuietSuccess(runTool({"-sentry_dsn", dsn()}));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(E2eReportTest, EnvironmentSuppliesDsnReleaseAndEnvironment) {
  givenFiles(oldDefaults, driftedLive);
  expectQuietSuccess(
      runTool({"-sentry_dsn="}, {"SENTRY_DSN=" + dsn(), "SENTRY_RELEASE=1.4.2",
                                 "SENTRY_ENVIRONMENT=staging"}));
  const auto events = receivedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"], driftMessage);
  EXPECT_EQ(events[0]["release"], "1.4.2");
  EXPECT_EQ(events[0]["environment"], "staging");
}

TEST_F(E2eReportTest, Latin1ValueArrivesAsReplacementCharacter) {
  givenFiles("v = cafe\n", "v = caf\xe9\n");
  expectQuietSuccess(runTool({"-sentry_dsn", dsn()}));
  const auto events = receivedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"],
            "Configs differ: key: v, default value: cafe, current value: "
            "caf\xef\xbf\xbd");
}

TEST_F(E2eReportTest, HelpSendsNothing) {
  givenFiles(oldDefaults, driftedLive);
  const ProcessOutcome o = runTool({"-sentry_dsn", dsn(), "-h"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, expectedStdout());
  EXPECT_EQ(o.err, usageText(programFile));
  EXPECT_TRUE(server.requests().empty());
}

// Runs in the child before exec: a private mount namespace in which /var is
// an empty tmpfs holding only the identity file (when content is not null).
// System calls only, since the parent has threads.
const char* placeIdentityFile(const char* content, std::size_t size) {
  if (::unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return "make mounts private";
  }
  if (::mount("tmpfs", "/var", "tmpfs", 0, "mode=0755") != 0) {
    return "mount tmpfs on /var";
  }
  if (content == nullptr) return nullptr;
  if (::mkdir("/var/korvane", 0755) != 0) return "mkdir /var/korvane";
  const int fd =
      ::open("/var/korvane/license.json", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return "create license.json";
  const bool isWritten =
      ::write(fd, content, size) == static_cast<ssize_t>(size);
  ::close(fd);
  return isWritten ? nullptr : "write license.json";
}

TEST_F(E2eReportTest, ServerIdentityFileNamesTheUser) {
  for (const fs::path& path : {dir, fs::path(KORV_BINARY)}) {
    if (path.string().rfind("/var/", 0) == 0) {
      GTEST_SKIP() << path << " would be hidden by the tmpfs on /var";
    }
  }
  struct Case {
    const char* name;
    const char* content;  // null: no identity file
    json user;
  };
  const Case cases[] = {
      {"identifier",
       R"({"ID": "srv-42"})",
       {{"id", "srv-42"}, {"ip_address", "{{auto}}"}}},
      {"no id member",
       R"({"name": "host"})",
       {{"id", "N/A"}, {"ip_address", "{{auto}}"}}},
      {"no file", nullptr, json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer store;
    givenFiles(oldDefaults, driftedLive);
    const char* content = c.content;
    const std::size_t size = content ? std::strlen(content) : 0;
    const ProcessOutcome o =
        runTool({"-sentry_dsn", dsnAt(store.port)}, {},
                [content, size] { return placeIdentityFile(content, size); });
    if (o.setUpError.rfind("unshare", 0) == 0 ||
        o.setUpError.rfind("make mounts private", 0) == 0 ||
        o.setUpError.rfind("mount tmpfs", 0) == 0) {
      GTEST_SKIP() << "needs a private mount namespace with a tmpfs on /var "
                      "(root, mounts permitted): "
                   << o.setUpError;
    }
    expectQuietSuccess(o);
    const auto events = receivedEvents(store);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["user"], c.user);
  }
}

}  // namespace
}  // namespace opts
