// Runs the built binary in report mode against loopback servers that the
// tests start, with fixture files in a fresh temporary directory, and checks
// what reaches the server, the exit status and both output streams.

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/text.h"
#include "flags.h"
#include "livefile/load.h"
#include "support/event_schema.h"
#include "support/files.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "testkit/loopback_server.h"

namespace opts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::LoopbackHttpServer;
using testkit::ProcessOutcome;
using testsupport::expectedStdout;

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
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  // Writes old.ini and cur.ini; a null text leaves that file out.
  void givenFiles(const char* old, const char* live) {
    for (const auto& [name, text] :
         {std::pair{"old.ini", old}, {"cur.ini", live}}) {
      fs::remove(dir / name);
      if (text != nullptr) testsupport::writeFile(dir / name, text);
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
  ProcessOutcome runTool(
      const std::vector<std::string>& options,
      const std::vector<std::string>& extraEnv = {},
      std::function<const char*()> prepare = {},
      std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    std::vector<std::string> args = {"-old", (dir / "old.ini").string(),
                                     "-cur", (dir / "cur.ini").string(),
                                     "-new", (dir / "new.ini").string()};
    args.insert(args.end(), options.begin(), options.end());
    ProcessOutcome outcome = testsupport::runTool(
        args, extraEnv,
        {.argv = {}, .env = {}, .prepare = std::move(prepare), .limit = limit});
    EXPECT_FALSE(outcome.isTimedOut)
        << "the binary did not end in " << limit.count() << " ms";
    return outcome;
  }

  // A run that ended by itself with status 0 and wrote err (and no more
  // than start-up's line to standard output).
  static void expectSuccess(const ProcessOutcome& o, const std::string& err) {
    EXPECT_EQ(o.setUpError, "");
    EXPECT_TRUE(o.isExited) << "ended by signal " << o.signal;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, expectedStdout());
    EXPECT_EQ(o.err, err);
  }
  static void expectQuietSuccess(const ProcessOutcome& o) {
    expectSuccess(o, "");
  }

  // The bodies the server received, each parsed as JSON; a body that is
  // not valid JSON (invalid UTF-8 included) fails the test.
  static std::vector<json> receivedEvents(const LoopbackHttpServer& at) {
    std::vector<json> events;
    for (const auto& request : at.requests()) {
      json event = json::parse(request.body, nullptr, false);
      EXPECT_FALSE(event.is_discarded()) << "not JSON: " << request.body;
      events.push_back(std::move(event));
    }
    return events;
  }
  std::vector<json> receivedEvents() const { return receivedEvents(server); }

  testsupport::ScratchDir scratch{"korv-e2e-report"};
  const fs::path& dir = scratch.path();
  LoopbackHttpServer server;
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
    LoopbackHttpServer store;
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

// With a DSN in force, a file that cannot be loaded is a report lost, and
// said in the error-line form; without one it is only a debug note.
TEST_F(E2eReportTest, UnloadableFileIsSaidAndSendsNothing) {
  struct Case {
    const char* name;
    const char* old;
    const char* live;
    const char* failing;  // the file whose load error the line shows
  };
  const Case cases[] = {
      {"live file does not parse", oldDefaults, "a = 1\nno delimiter\n",
       "cur.ini"},
      {"control bytes in the bad line", oldDefaults, "a = 1\n\x1b[2J\r\n",
       "cur.ini"},
      {"old defaults missing", nullptr, driftedLive, "old.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFiles(c.old, c.live);
    auto load =
        livefile::loadIni(base::osFileSystem(), (dir / c.failing).string());
    ASSERT_FALSE(load);
    const std::string error =
        base::escapeUnprintable(base::errorLine(load.error()));
    const std::string line = "korv-php-opts: nothing reported: " + error + "\n";
    expectSuccess(runTool({"-sentry_dsn", dsn()}), line);
    expectSuccess(runTool({"-sentry_dsn", dsn()}, {"KORV_PHP_OPTS_DEBUG=1"}),
                  line);

    expectQuietSuccess(runTool({"-sentry_dsn="}));
    expectSuccess(runTool({"-sentry_dsn="}, {"KORV_PHP_OPTS_DEBUG=1"}),
                  "korv-php-opts: " + error + "\n");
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
    // The reason alone is said, never the DSN, which is a credential.
    const std::string line = std::string(
                                 "korv-php-opts: nothing reported: [Sentry] "
                                 "DsnParseError: ") +
                             c.reason + "\n";
    // Drifted files: a run that went on would send a report.
    givenFiles(oldDefaults, driftedLive);
    expectSuccess(runTool({"-sentry_dsn", c.dsn}), line);

    // Missing old defaults: a run that went on to the files would add a
    // second line for the failed load.
    givenFiles(nullptr, driftedLive);
    expectSuccess(runTool({"-sentry_dsn", c.dsn}, {"KORV_PHP_OPTS_DEBUG=1"}),
                  line);
    // Files that agree make no difference, since they are not read; nor
    // does where the DSN came from.
    givenFiles(oldDefaults, untouchedLive);
    expectSuccess(runTool({"-sentry_dsn="}, {"SENTRY_DSN=" + c.dsn}), line);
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

// The copy of an answer stops after 64 KiB; a secret the server echoes
// right across that cut must not show its start.
TEST_F(E2eReportTest, DebugCopyHidesASecretEchoedAcrossTheCut) {
  const std::string secret = "s3cr3t-7f1d";
  for (const std::size_t before : {std::size_t{4}, std::size_t{10}}) {
    SCOPED_TRACE(before);
    LoopbackHttpServer echo;
    echo.answerWith(200, {},
                    std::string(64 * 1024 - before, 'x') + secret + "tail");
    givenFiles(oldDefaults, driftedLive);
    const ProcessOutcome o =
        runTool({"-sentry_dsn", dsnAt(echo.port, "pub:" + secret)},
                {"KORV_PHP_OPTS_DEBUG=1"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("xx[redacted]"), std::string::npos);
    EXPECT_EQ(o.err.find(secret.substr(0, 3)), std::string::npos) << before;
  }
}

// A report the server did not accept is said in one line, which names the
// server and why; the status stays 0. The final flush waits 3 seconds at
// most, and a request still in flight then is said as unanswered.
TEST_F(E2eReportTest, UndeliveredReportIsSaidInOneLine) {
  // What stands at the DSN's port.
  enum class Peer { Refusing, Answering, Holding, Silent, PlainForTls };
  struct Case {
    const char* name;
    Peer peer;
    int status;              // the answer of an Answering server
    bool isFromEnvironment;  // given in SENTRY_DSN, not -sentry_dsn
    // After "korv-php-opts: report not delivered to 127.0.0.1:PORT: "; null
    // for libcurl's own text, which its versions word differently.
    const char* reason;
    double atLeast, atMost;  // seconds
  };
  const Case cases[] = {
      {"connection refused", Peer::Refusing, 0, false, nullptr, 0.0, 2.0},
      {"answer held past the flush limit", Peer::Holding, 0, false,
       "no answer within 3 s", 2.5, 6.0},
      {"connection never answered", Peer::Silent, 0, false,
       "no answer within 3 s", 2.5, 6.0},
      {"answer 500", Peer::Answering, 500, false, "server answered HTTP 500",
       0.0, 2.0},
      {"answer 429", Peer::Answering, 429, false, "server answered HTTP 429",
       0.0, 2.0},
      {"answer 500 to the DSN of SENTRY_DSN", Peer::Answering, 500, true,
       "server answered HTTP 500", 0.0, 2.0},
      {"TLS with a server that speaks plain HTTP", Peer::PlainForTls, 0, false,
       nullptr, 0.0, 2.0},
  };
  givenFiles(oldDefaults, driftedLive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server of its own for each case, stopped before the next starts:
    // the sanitizer sees no order between the threads of two servers that
    // answer at once.
    LoopbackHttpServer store;
    testkit::RawListener silent;  // accepts connections, never answers
    int port = store.port;
    std::string scheme = "http";
    switch (c.peer) {
      case Peer::Refusing:
        port = testkit::refusedPort();
        break;
      case Peer::Answering:
        store.answerWith(c.status, {{"Retry-After", "120"}}, "refused");
        break;
      case Peer::Holding:
        store.holdAnswers();  // released when the server stops
        break;
      case Peer::Silent:
        port = silent.port;
        break;
      case Peer::PlainForTls:
        scheme = "https";
        break;
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string dsn = scheme + "://pub:s3cr3t@" + host + "/1";
    const ProcessOutcome o =
        c.isFromEnvironment ? runTool({"-sentry_dsn="}, {"SENTRY_DSN=" + dsn})
                            : runTool({"-sentry_dsn", dsn});
    const std::string start =
        "korv-php-opts: report not delivered to " + host + ": ";
    if (c.reason != nullptr) {
      expectSuccess(o, start + c.reason + "\n");
    } else {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, expectedStdout());
      EXPECT_EQ(o.err.rfind(start, 0), 0u) << o.err;
      EXPECT_GT(o.err.size(), start.size() + 1) << o.err;
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    }
    EXPECT_EQ(o.err.find("s3cr3t"), std::string::npos) << o.err;
    EXPECT_GE(seconds(o.elapsed), c.atLeast);
    EXPECT_LE(seconds(o.elapsed), c.atMost);
    const bool isReceived =
        c.peer == Peer::Answering || c.peer == Peer::Holding;
    EXPECT_EQ(store.requests().size(), isReceived ? 1u : 0u);
  }
}

// What stays silent: a report accepted, a run with nothing to report, and
// a run without a DSN, also when its report or its files fail.
TEST_F(E2eReportTest, NothingLostIsNothingSaid) {
  LoopbackHttpServer failing;
  failing.answerWith(500);
  struct Case {
    const char* name;
    const char* live;  // null: the live file is missing
    std::vector<std::string> options;
    std::size_t accepted, failed;  // requests each server should get
  };
  const Case cases[] = {
      {"report accepted", driftedLive, {"-sentry_dsn", dsn()}, 1, 0},
      {"nothing to report",
       untouchedLive,
       {"-sentry_dsn", dsnAt(failing.port)},
       0,
       0},
      {"no DSN, drift", driftedLive, {"-sentry_dsn="}, 0, 0},
      {"no DSN, live file missing", nullptr, {"-sentry_dsn="}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t accepted = server.requests().size();
    const std::size_t failed = failing.requests().size();
    givenFiles(oldDefaults, c.live);
    expectQuietSuccess(runTool(c.options));
    EXPECT_EQ(server.requests().size(), accepted + c.accepted);
    EXPECT_EQ(failing.requests().size(), failed + c.failed);
  }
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

// Help asked for is the program's output, so that it can be paged.
TEST_F(E2eReportTest, HelpGoesToStandardOutputAndSendsNothing) {
  givenFiles(oldDefaults, driftedLive);
  for (const char* help : {"-h", "-help", "--help"}) {
    SCOPED_TRACE(help);
    const ProcessOutcome o = runTool({"-sentry_dsn", dsn(), help});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, expectedStdout() + usageText(programFile));
    EXPECT_EQ(o.err, "");
  }
  EXPECT_TRUE(server.requests().empty());
}

// Runs in the child before exec: the process may map at most bytes. A
// sanitized tool maps terabytes of shadow memory at start-up, so under the
// sanitizers the limit is left out; the plain build checks it.
const char* limitAddressSpace(rlim_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)bytes;
  return nullptr;
#else
  const rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_AS, &limit) == 0 ? nullptr : "setrlimit(RLIMIT_AS)";
#endif
}

// The steps of the child's preparation that need mounts: where one fails
// the test is skipped, since only root may make a private mount namespace.
bool isMountRefused(const ProcessOutcome& o) {
  for (const char* step : {"unshare", "make mounts private", "mount", "bind"}) {
    if (o.setUpError.rfind(step, 0) == 0) return true;
  }
  return false;
}
const char* const mountsNeeded =
    "needs a private mount namespace (root, mounts permitted): ";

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
    LoopbackHttpServer store;
    givenFiles(oldDefaults, driftedLive);
    const char* content = c.content;
    const std::size_t size = content ? std::strlen(content) : 0;
    const ProcessOutcome o =
        runTool({"-sentry_dsn", dsnAt(store.port)}, {},
                [content, size] { return placeIdentityFile(content, size); });
    if (isMountRefused(o)) GTEST_SKIP() << mountsNeeded << o.setUpError;
    expectQuietSuccess(o);
    const auto events = receivedEvents(store);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["user"], c.user);
  }
}

// ---------------------------------------------------------------------------
// Hostile DSNs, host files, drifts and servers.

// "{P}" in text becomes port.
std::string withPort(std::string text, int port) {
  const std::size_t at = text.find("{P}");
  if (at != std::string::npos) text.replace(at, 3, std::to_string(port));
  return text;
}

// The names of a request head's header lines, sorted.
std::vector<std::string> headerNames(const std::string& head) {
  std::vector<std::string> names;
  for (std::size_t start = head.find("\r\n"); start != std::string::npos;) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    names.push_back(line.substr(0, line.find(':')));
    start = end;
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(E2eReportTest, HostileDsnCannotChangeWhereOrWhatIsSent) {
  struct Case {
    const char* name;
    const char* dsn;          // {P} is the listener's port
    bool isFromEnvironment;   // given in SENTRY_DSN, not -sentry_dsn
    const char* reason;       // of the refusal; null when it is accepted
    const char* requestLine;  // when accepted
  };
  const Case cases[] = {
      {"CR LF in the public key",
       "http://pub%0d%0aX-Injected%3A%201@127.0.0.1:{P}/1", false,
       "invalid public key", nullptr},
      {"CR LF in the public key of SENTRY_DSN",
       "http://pub%0d%0aX-Injected%3A%201@127.0.0.1:{P}/1", true,
       "invalid public key", nullptr},
      {"line feed in the public key",
       "http://pub%0aX-Injected:1@127.0.0.1:{P}/1", false, "invalid public key",
       nullptr},
      {"NUL in the public key", "http://pub%00@127.0.0.1:{P}/1", false,
       "invalid public key", nullptr},
      {"CR LF in the secret key",
       "http://pub:s%0d%0aX-Injected%3A%201@127.0.0.1:{P}/1", false,
       "invalid secret key", nullptr},
      {"comma in the secret key",
       "http://pub:s%2Csentry_key%3Dx@127.0.0.1:{P}/1", false,
       "invalid secret key", nullptr},
      {"slash in the host", "http://pub@127.0.0.1%2Fevil:{P}/1", false,
       "invalid host", nullptr},
      {"hash in the host", "http://pub@127.0.0.1%23x:{P}/1", false,
       "invalid host", nullptr},
      {"at sign in the host", "http://pub@evil%40127.0.0.1:{P}/1", false,
       "invalid host", nullptr},
      {"question mark in the path", "http://pub@127.0.0.1:{P}/a%3Fb/1", false,
       "invalid path", nullptr},
      {"hash in the path", "http://pub@127.0.0.1:{P}/a%23b/1", false,
       "invalid path", nullptr},
      {"CR LF in the path", "http://pub@127.0.0.1:{P}/a%0d%0aX:%201/1", false,
       "invalid path", nullptr},
      {"plain", "http://pub:sec@127.0.0.1:{P}/1", false, nullptr,
       "POST /api/1/store/ HTTP/1.1"},
      {"escaped host", "http://pub@127.0.0.%31:{P}/1", false, nullptr,
       "POST /api/1/store/ HTTP/1.1"},
      {"escapes in the path encoded again",
       "http://pub@127.0.0.1:{P}/a%20b%25%C3%A9/1", false, nullptr,
       "POST /a%20b%25%C3%A9/api/1/store/ HTTP/1.1"},
      {"dot segments kept", "http://pub@127.0.0.1:{P}/a/../1", false, nullptr,
       "POST /a/../api/1/store/ HTTP/1.1"},
  };
  givenFiles(oldDefaults, driftedLive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::RawListener listener;
    listener.serve("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const std::string dsn = withPort(c.dsn, listener.port);
    std::vector<std::string> options = {"-sentry_dsn", dsn};
    std::vector<std::string> env = {"KORV_PHP_OPTS_DEBUG=1"};
    if (c.isFromEnvironment) {
      options = {"-sentry_dsn="};
      env.push_back("SENTRY_DSN=" + dsn);
    }
    const ProcessOutcome o = runTool(options, env);
    EXPECT_TRUE(o.isExited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, expectedStdout());

    if (c.reason != nullptr) {
      EXPECT_EQ(o.err, std::string("korv-php-opts: nothing reported: [Sentry] "
                                   "DsnParseError: ") +
                           c.reason + "\n");
      EXPECT_FALSE(listener.waitForHeads(1, std::chrono::milliseconds(100)));
      continue;
    }
    ASSERT_TRUE(listener.waitForHeads(1));
    const std::string head = listener.receivedHeads()[0];
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine);
    EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(listener.port) +
                        "\r\n"),
              std::string::npos)
        << head;
    EXPECT_EQ(headerNames(head), (std::vector<std::string>{
                                     "Accept", "Content-Length", "Content-Type",
                                     "Host", "X-Sentry-Auth"}))
        << head;
  }
}

// How a host file is replaced on a hostile host.
enum class Stand { Absent, Zero, Random, Fifo, Directory, Huge };

// Runs in the child before exec, system calls only: a private mount
// namespace in which /etc and /var are the given directories (the real /etc
// stays reachable at realEtc, where the entries of etc lead), under a limit
// on the address space.
const char* enterHostileHost(const char* realEtc, const char* etc,
                             const char* var, rlim_t addressSpace) {
  if (::unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return "make mounts private";
  }
  if (::mount("/etc", realEtc, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return "bind the real /etc aside";
  }
  if (::mount(etc, "/etc", nullptr, MS_BIND, nullptr) != 0) {
    return "bind over /etc";
  }
  if (::mount(var, "/var", nullptr, MS_BIND, nullptr) != 0) {
    return "bind over /var";
  }
  return limitAddressSpace(addressSpace);
}

constexpr rlim_t smallAddressSpace = 256u << 20;

// Whatever stands in place of the release files and the identity file, the
// run (report mode, also when it only prints its usage) ends promptly with
// status 0 and stays small: nothing in its place is read past its bound,
// and what is not a regular file is not read at all.
TEST_F(E2eReportTest, HostFilesCannotStallOrSwellTheRun) {
  for (const fs::path& path : {dir, fs::path(KORV_BINARY)}) {
    const std::string text = path.string();
    if (text.rfind("/var/", 0) == 0 || text.rfind("/etc/", 0) == 0) {
      GTEST_SKIP() << path << " would be hidden by the host's new /etc or /var";
    }
  }
  const fs::path huge = dir / "huge.json";  // 100 MB, one identifier
  {
    std::ofstream out(huge, std::ios::binary);
    out << R"({"id":")";
    const std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 100; ++i) out << chunk;
    out << R"("})";
  }
  const std::string noRelease =
      "no release info found in any of [/etc/os-release, "
      "/etc/system-release]\n";
  struct Case {
    const char* name;
    Stand osRelease, systemRelease, identity;
    bool isNoRelease;  // the start-up line is printed
    json user;
  };
  const json nameless = {{"id", "N/A"}, {"ip_address", "{{auto}}"}};
  const Case cases[] = {
      {"endless random os-release", Stand::Random, Stand::Absent, Stand::Zero,
       true, json::object()},
      {"endless zero system-release", Stand::Absent, Stand::Zero, Stand::Random,
       true, json::object()},
      {"FIFOs without a writer", Stand::Fifo, Stand::Fifo, Stand::Fifo, true,
       json::object()},
      {"directories", Stand::Directory, Stand::Directory, Stand::Directory,
       true, json::object()},
      {"100 MB files", Stand::Huge, Stand::Huge, Stand::Huge, false, nameless},
      {"100 MB fallback", Stand::Absent, Stand::Huge, Stand::Huge, false,
       nameless},
  };
  int caseNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir / ("host" + std::to_string(caseNumber++));
    const fs::path realEtc = root / "real-etc", etc = root / "etc",
                   var = root / "var";
    for (const fs::path& d : {realEtc, etc, var / "korvane"}) {
      fs::create_directories(d);
    }
    for (const auto& entry : fs::directory_iterator("/etc")) {
      const fs::path name = entry.path().filename();
      if (name != "os-release" && name != "system-release") {
        fs::create_symlink(realEtc / name, etc / name);
      }
    }
    const auto place = [&](Stand stand, const fs::path& path) {
      switch (stand) {
        case Stand::Absent:
          break;
        case Stand::Zero:
          fs::create_symlink("/dev/zero", path);
          break;
        case Stand::Random:
          fs::create_symlink("/dev/urandom", path);
          break;
        case Stand::Fifo:
          ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
          break;
        case Stand::Directory:
          fs::create_directory(path);
          break;
        case Stand::Huge:
          fs::create_symlink(huge, path);
          break;
      }
    };
    place(c.osRelease, etc / "os-release");
    place(c.systemRelease, etc / "system-release");
    place(c.identity, var / "korvane" / "license.json");
    const std::string realEtcText = realEtc, etcText = etc, varText = var;
    const auto prepare = [realEtcText, etcText, varText] {
      return enterHostileHost(realEtcText.c_str(), etcText.c_str(),
                              varText.c_str(), smallAddressSpace);
    };

    givenFiles(oldDefaults, driftedLive);
    const ProcessOutcome help =
        runTool({"-h"}, {}, prepare, std::chrono::seconds(10));
    if (isMountRefused(help)) GTEST_SKIP() << mountsNeeded << help.setUpError;
    EXPECT_EQ(help.setUpError, "");
    EXPECT_TRUE(help.isExited) << "ended by signal " << help.signal;
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out,
              (c.isNoRelease ? noRelease : "") + usageText(programFile));
    EXPECT_EQ(help.err, "");

    LoopbackHttpServer store;
    const ProcessOutcome report =
        runTool({"-sentry_dsn", dsnAt(store.port)}, {}, prepare,
                std::chrono::seconds(10));
    EXPECT_TRUE(report.isExited) << "ended by signal " << report.signal;
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.out, c.isNoRelease ? noRelease : "");
    EXPECT_EQ(report.err, "");
    const auto requests = store.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_LT(requests[0].body.size(), 200u * 1000u);
    EXPECT_EQ(receivedEvents(store).at(0)["user"], c.user);
  }
}

// The report of 100,000 differences, one of them a 10 MB value, from a host
// with a 100 KB identifier and long release and environment names, is one
// request that Sentry takes whole.
TEST_F(E2eReportTest, HugeDriftStillFitsOneEvent) {
  if (dir.string().rfind("/var/", 0) == 0 ||
      std::string(KORV_BINARY).rfind("/var/", 0) == 0) {
    GTEST_SKIP() << "the test directory or binary would be hidden by the "
                    "tmpfs on /var";
  }
  const int keyCount = 100000;
  const std::string hugeValue(10 << 20, 'v');
  std::string old, live;
  for (int i = 0; i < keyCount; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "k%06d", i);
    old += std::string(key) + " = 1\n";
    live += std::string(key) + " = " + (i == 100 ? hugeValue : "2") + "\n";
  }
  givenFiles(old.c_str(), live.c_str());
  // The 100 entries before the huge one fit; it ends the list.
  std::string message = "Configs differ: ";
  for (int i = 0; i < 100; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "k%06d", i);
    message += std::string(i ? "|" : "") + "key: " + key +
               ", default value: 1, current value: 2";
  }
  message += "|\xE2\x80\xA6 and 99900 more";

  const std::string identifier(100 * 1000, 'i');
  const std::string identity = R"({"id":")" + identifier + R"("})";
  std::string release;
  for (int i = 0; i < 150; ++i) release += "r\xC3\xA9";  // 300 characters
  const ProcessOutcome o =
      runTool({"-sentry_dsn", dsn()},
              {"SENTRY_RELEASE=" + release,
               "SENTRY_ENVIRONMENT=" + std::string(300, 'e')},
              [&identity] {
                return placeIdentityFile(identity.data(), identity.size());
              });
  if (isMountRefused(o)) GTEST_SKIP() << mountsNeeded << o.setUpError;
  expectQuietSuccess(o);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_LT(requests[0].body.size(), 200u * 1000u);
  EXPECT_EQ(testsupport::eventSchemaProblems({requests[0].body}, dir),
            std::nullopt);
  const json event = receivedEvents().at(0);
  EXPECT_EQ(event["message"], message);
  EXPECT_EQ(event["user"]["id"], identifier.substr(0, 200));
  EXPECT_EQ(event["release"], release.substr(0, 300));  // 200 characters
  EXPECT_EQ(event["environment"], std::string(200, 'e'));
}

// Every scenario runs with the debug switch on: a bad proxy of each kind
// whose error text quotes it, a secret key in the DSN's port, a secret with
// a comma, a server that echoes the secret with terminal controls and a
// large body, and one whose body never ends. No output shows the secret or
// the proxy password, and every output byte is printable ASCII, tab or line
// feed.
TEST_F(E2eReportTest, DebugOutputHidesSecretsAndControls) {
  const std::string secret = "S3CR3TKEY", password = "PROXYPASS";
  server.answerWith(200, {{"X-Echo", "\x1b[2J sentry_secret=" + secret}},
                    "\x1b]0;owned\x07 " + secret + "\r\nforged line\n" +
                        std::string(1 << 20, 'x'));
  LoopbackHttpServer endless;
  endless.answerEndlessly();
  struct Case {
    const char* name;
    std::string dsn;
    std::string proxy;  // HTTP_PROXY, when not empty
    bool isLimited;     // under the small address space
  };
  const std::string proxyAt =
      "@127.0.0.1:" + std::to_string(testkit::refusedPort());
  const Case cases[] = {
      {"unsupported proxy scheme", dsn("pub:" + secret),
       "foo://puser:" + password + proxyAt, false},
      {"proxy port out of range", dsn("pub:" + secret),
       "http://puser:" + password + "@127.0.0.1:99999", false},
      {"proxy with an unclosed bracket", dsn("pub:" + secret),
       "http://puser:" + password + "@[::1", false},
      {"space in the proxy password", dsn("pub:" + secret),
       "http://puser:" + password + " x" + proxyAt, false},
      {"CR LF in the proxy password", dsn("pub:" + secret),
       "http://puser:" + password + "\r\nX: y" + proxyAt, false},
      {"slash in the proxy password", dsn("pub:" + secret),
       "http://puser:" + password + "/x" + proxyAt, false},
      {"secret key read as the port", "http://pub:" + secret + "/1", "", false},
      {"comma in the secret key", dsn("pub:" + secret + "%2C" + secret), "",
       false},
      {"echoing server", dsn("pub:" + secret), "", false},
      {"endless answer", dsnAt(endless.port, "pub:" + secret), "", true},
  };
  givenFiles(oldDefaults, driftedLive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = {"KORV_PHP_OPTS_DEBUG=1"};
    if (!c.proxy.empty()) env.push_back("HTTP_PROXY=" + c.proxy);
    std::function<const char*()> prepare;
    if (c.isLimited)
      prepare = [] { return limitAddressSpace(smallAddressSpace); };
    const ProcessOutcome o =
        runTool({"-sentry_dsn", c.dsn}, env, prepare, std::chrono::seconds(10));
    EXPECT_EQ(o.setUpError, "");
    EXPECT_TRUE(o.isExited) << "ended by signal " << o.signal;
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err, "");
    for (const std::string& output : {o.out, o.err}) {
      EXPECT_EQ(output.find(secret), std::string::npos) << output;
      EXPECT_EQ(output.find(password), std::string::npos) << output;
      const std::size_t unsafe = output.find_first_not_of(
          "\t\n !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
          "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
      EXPECT_EQ(unsafe, std::string::npos) << output.substr(unsafe, 20);
    }
    // The copy of the answer keeps its first 64 KiB only.
    EXPECT_LT(o.err.size(), 100u * 1024u);
  }
  EXPECT_GE(server.requests().size(), 1u);
}

// libcurl writes TLS session keys to the file SSLKEYLOGFILE names, which
// would let anyone holding a capture read the secret key.
TEST_F(E2eReportTest, NoTlsKeyLogIsWritten) {
  const fs::path keyLog = dir / "keys.log";
  givenFiles(oldDefaults, driftedLive);
  expectQuietSuccess(runTool({"-sentry_dsn", dsn("pub:sec")},
                             {"SSLKEYLOGFILE=" + keyLog.string()}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(keyLog));
}

}  // namespace
}  // namespace opts
