// Runs the built binary as root against a local attacker: the unprivileged
// user nobody, who can write near the live file. Whatever nobody plants or
// swaps, a root run never writes, reads or waits on anything but the live
// file it was given, and says why when it stops.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "livefile/journal.h"
#include "support/files.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "testkit/loopback_server.h"

namespace opts {
namespace {

namespace fs = std::filesystem;

using testkit::ProcessOutcome;
using testsupport::readFile;
using testsupport::writeFile;

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Drops to nobody in the child, before exec: system calls only.
const char* becomeNobody() {
  if (::setgroups(0, nullptr) != 0) return "setgroups";
  if (::setgid(nogroup) != 0) return "setgid";
  if (::setuid(nobody) != 0) return "setuid";
  return nullptr;
}

// What nobody does, as a shell script run as nobody in the scratch
// directory.
ProcessOutcome asNobody(const std::string& script, const fs::path& where) {
  return testkit::runProcess(
      {.argv = {"/bin/sh", "-c", "cd '" + where.string() + "' && " + script},
       .env = {"PATH=/usr/bin:/bin"},
       .prepare = becomeNobody});
}

class E2eTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root, to run the tool as root with nobody as "
                      "the attacker";
    }
    ASSERT_FALSE(top.empty());
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  }

  // A directory under the scratch directory, with mode and owner.
  fs::path dir(const std::string& name, mode_t mode, uid_t uid = 0) {
    const fs::path path = top / name;
    fs::create_directories(path);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(::chown(path.c_str(), uid, uid == 0 ? 0 : nogroup), 0);
    return path;
  }

  // The three files of an update in where, the live file root's.
  fs::path givenFiles(const fs::path& where,
                      const std::string& cur = "a = 1\n") {
    writeFile(top / "old.ini", "a = 1\n");
    writeFile(top / "new.ini", "a = 2\n");
    const fs::path live = where / "module.ini";
    writeFile(live, cur);
    return live;
  }

  ProcessOutcome tool(const fs::path& live, std::vector<std::string> options,
                      std::vector<std::string> env = {}) {
    std::vector<std::string> args = {"-old", (top / "old.ini").string(),
                                     "-cur", live.string(),
                                     "-new", (top / "new.ini").string()};
    args.insert(args.end(), options.begin(), options.end());
    ProcessOutcome outcome = testsupport::runTool(args, env);
    EXPECT_EQ(outcome.setUpError, "");
    EXPECT_FALSE(outcome.isTimedOut) << "the tool did not end in time";
    return outcome;
  }
  ProcessOutcome update(const fs::path& live) {
    return tool(live, {"-update"});
  }

  // The journal a save of live from previous to next would write.
  static std::string journalFor(const fs::path& live,
                                const std::string& previous,
                                const std::string& next) {
    struct stat info;
    EXPECT_EQ(::stat(live.c_str(), &info), 0);
    return livefile::journalHeader({info.st_dev, info.st_ino}, previous, next) +
           previous + next;
  }

  testsupport::ScratchDir scratch{"korv-trust-e2e"};
  const fs::path top = scratch.path();
};

const std::string evil = "extension=/tmp/evil.so\n";

// A directory the attacker may write is refused before anything is read,
// so a crafted journal there is never read, and the report sends nothing.
TEST_F(E2eTrustTest, AnUntrustedDirectoryIsRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    mode_t mode;
  };
  const Case cases[] = {{"sticky", 01777}, {"writable by all", 0777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shared = dir(c.name[0] == 's' ? "sticky" : "open", c.mode);
    const fs::path live = givenFiles(shared);
    // The journal as a save of the live file would have made it, with the
    // attacker's bytes as the previous ones.
    const std::string crafted = journalFor(live, evil, "a=");
    writeFile(top / "crafted", crafted);
    ASSERT_EQ(::chmod((top / "crafted").c_str(), 0644), 0);
    const ProcessOutcome planted = asNobody(
        "cp ../crafted .module.ini.korv-journal && chmod 600 "
        ".module.ini.korv-journal",
        shared);
    ASSERT_EQ(planted.status, 0) << planted.err;

    const ProcessOutcome o = update(live);
    EXPECT_EQ(o.status, 1);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    EXPECT_EQ(o.err, "korv-php-opts: " + shared.string() +
                         ": directory is writable by every user (owner root, "
                         "mode " +
                         mode + "); tighten its permissions\n");
    EXPECT_EQ(readFile(live), "a = 1\n");

    testkit::LoopbackHttpServer server;
    const ProcessOutcome report =
        tool(live, {"-sentry_dsn", server.dsn("pub", "/1")},
             {"KORV_PHP_OPTS_DEBUG=1"});
    EXPECT_EQ(report.status, 0);
    EXPECT_NE(report.err.find("directory is writable by every user"),
              std::string::npos)
        << report.err;
    EXPECT_TRUE(server.requests().empty());
  }
}

// In a trusted directory only root can put a file under the journal's
// name; anything that is not a journal this tool wrote for this very file
// is never restored or removed, and readers read the live file instead.
TEST_F(E2eTrustTest, OnlyThisToolsOwnJournalIsTrusted) {
  const fs::path conf = dir("conf", 0755);
  const fs::path secret = top / "secret";
  writeFile(secret, "password = hunter2\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void(const fs::path& live, const fs::path& journal)> plant;
    std::string reason;
  };
  const Case cases[] = {
      {"symbolic link to a root-only file",
       [&](const fs::path&, const fs::path& journal) {
         fs::create_symlink(secret, journal);
       },
       "a symbolic link"},
      {"hard link",
       [&](const fs::path& live, const fs::path& journal) {
         writeFile(top / "linked", journalFor(live, evil, "a="));
         ASSERT_EQ(::chmod((top / "linked").c_str(), 0600), 0);
         fs::create_hard_link(top / "linked", journal);
       },
       "has 2 links"},
      {"FIFO",
       [&](const fs::path&, const fs::path& journal) {
         ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"directory",
       [&](const fs::path&, const fs::path& journal) {
         fs::create_directory(journal);
       },
       "not a regular file"},
      {"sparse, 2 GiB",
       [&](const fs::path& live, const fs::path& journal) {
         writeFile(journal, journalFor(live, evil, "a="));
         ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
         fs::resize_file(journal, std::uintmax_t{2} << 30);
       },
       "it is longer than its header says"},
      {"another file's",
       [&](const fs::path&, const fs::path& journal) {
         writeFile(journal,
                   livefile::journalHeader({1, 2}, evil, "a=") + evil + "a=");
         ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
       },
       "it names another file (device 1, inode 2)"},
      {"another user's",
       [&](const fs::path& live, const fs::path& journal) {
         writeFile(journal, journalFor(live, evil, "a="));
         ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
         ASSERT_EQ(::chown(journal.c_str(), nobody, nogroup), 0);
       },
       "owned by user id 65534"},
      {"mode 0644",
       [&](const fs::path& live, const fs::path& journal) {
         writeFile(journal, journalFor(live, evil, "a="));
         ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
       },
       "mode 0644, not 0600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path live = givenFiles(conf);
    const fs::path journal = conf / ".module.ini.korv-journal";
    fs::remove_all(journal);
    fs::remove(top / "linked");
    c.plant(live, journal);

    const ProcessOutcome o = update(live);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "korv-php-opts: " + journal.string() +
                         ": not a journal this tool wrote (" + c.reason +
                         "); nothing was restored or removed: remove it once " +
                         live.string() + " is as it should be\n");
    EXPECT_EQ(readFile(live), "a = 1\n");
    EXPECT_TRUE(fs::exists(fs::symlink_status(journal)));

    const ProcessOutcome dry = tool(live, {"-update", "-dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "--- " + live.string() + "\n+++ " + live.string() +
                           " (updated)\n@@ -1 +1 @@\n-a = 1\n+a=2\n");

    testkit::LoopbackHttpServer server;
    writeFile(live, "a = 3\n");
    const ProcessOutcome report =
        tool(live, {"-sentry_dsn", server.dsn("pub", "/1")},
             {"KORV_PHP_OPTS_DEBUG=1"});
    EXPECT_EQ(report.status, 0);
    EXPECT_NE(report.err.find(journal.string() +
                              ": ignored, not this tool's journal (" +
                              c.reason + ")"),
              std::string::npos)
        << report.err;
    ASSERT_TRUE(server.waitForRequests(1));
    const std::string body = server.requests().front().body;
    EXPECT_NE(body.find("key: a, default value: 1, current value: 3"),
              std::string::npos);
    EXPECT_EQ(body.find("hunter2"), std::string::npos);
    EXPECT_EQ(body.find("evil"), std::string::npos);
    fs::remove_all(journal);
  }
}

// The live path is resolved once, through trusted directories, and only a
// regular file that exists is ever opened.
TEST_F(E2eTrustTest, TheLivePathCannotLeadElsewhere) {
  const fs::path conf = dir("conf", 0755);
  const fs::path open = dir("open", 0777);
  const fs::path target = open / "module.ini";
  writeFile(target, "root:x:0:0:root:/root:/bin/bash\n");
  ASSERT_EQ(::chown(target.c_str(), nobody, nogroup), 0);
  struct Case {
    const char* name;
    std::function<fs::path()> live;
    std::string line;  // after "korv-php-opts: "
  };
  const Case cases[] = {
      {"link into a writable directory",
       [&] {
         fs::create_symlink(target, conf / "linked.ini");
         return conf / "linked.ini";
       },
       open.string() +
           ": directory is writable by every user (owner root, mode 0777); "
           "tighten its permissions"},
      {"dangling link",
       [&] {
         fs::create_symlink(conf / "nowhere.ini", conf / "dangling.ini");
         return conf / "dangling.ini";
       },
       (conf / "dangling.ini").string() + ": No such file or directory"},
      {"FIFO",
       [&] {
         EXPECT_EQ(::mkfifo((conf / "fifo.ini").c_str(), 0644), 0);
         return conf / "fifo.ini";
       },
       "open " + (conf / "fifo.ini").string() + ": not a regular file"},
      {"a device", [] { return fs::path("/dev/zero"); },
       "open /dev/zero: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFiles(conf);
    const fs::path live = c.live();
    const ProcessOutcome o = update(live);
    EXPECT_EQ(o.status, 1);
    std::string want = c.line;
    if (want.ends_with("No such file or directory")) want = "open " + want;
    EXPECT_EQ(o.err, "korv-php-opts: " + want + "\n");

    testkit::LoopbackHttpServer server;
    const ProcessOutcome report =
        tool(live, {"-sentry_dsn", server.dsn("pub", "/1")});
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(server.requests().empty());
  }
  EXPECT_EQ(readFile(target), "root:x:0:0:root:/root:/bin/bash\n");
  EXPECT_FALSE(fs::exists(conf / "nowhere.ini"));
  EXPECT_FALSE(fs::exists(conf / ".nowhere.ini.korv-journal"));
}

// Whoever may read the live file can lock it; the update must not wait.
TEST_F(E2eTrustTest, AReaderHoldingALockOnTheLiveFileCannotStallTheUpdate) {
  const fs::path conf = dir("conf", 0755);
  const fs::path live = givenFiles(conf);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    if (becomeNobody() != nullptr) ::_exit(1);
    const int fd = ::open(live.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char signal;
  const bool isHeld = ::read(ready[0], &signal, 1) == 1;
  ::close(ready[0]);
  const ProcessOutcome o = isHeld ? update(live) : ProcessOutcome{};
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(isHeld) << "nobody could not lock the live file";
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readFile(live), "a=2\n");
}

// Whoever writes the live file must not reach root's terminal.
TEST_F(E2eTrustTest, ABadLineCannotSendControlsToTheTerminal) {
  const fs::path conf = dir("conf", 0755);
  const fs::path live =
      givenFiles(conf, "a = 1\n\x1b]0;owned\x07\x1b[2J\rforged\n");
  ASSERT_EQ(::chown(live.c_str(), nobody, nogroup), 0);
  const ProcessOutcome o = update(live);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "korv-php-opts: " + live.string() +
                       ":2: key-value delimiter not found: "
                       "\\x1b]0;owned\\x07\\x1b[2J\\x0dforged\n");
}

// A user who may write the live file but not its directory cannot have it
// saved: every save needs its journal.
TEST_F(E2eTrustTest, NoJournalMeansNoSave) {
  const fs::path conf = dir("conf", 0755);
  const fs::path live = givenFiles(conf);
  ASSERT_EQ(::chown(live.c_str(), nobody, nogroup), 0);
  std::vector<std::string> args = {
      "-update",     "-old", (top / "old.ini").string(), "-cur",
      live.string(), "-new", (top / "new.ini").string()};
  const ProcessOutcome o = testsupport::runTool(
      args, {}, {.argv = {}, .env = {}, .prepare = becomeNobody});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "korv-php-opts: create " +
                       (conf / ".module.ini.korv-journal").string() +
                       ": Permission denied; every save needs its journal, "
                       "so " +
                       live.string() + " was not changed\n");
  EXPECT_EQ(readFile(live), "a = 1\n");
}

// A live file reached through a link has its journal beside the file the
// link names, where every name of the file finds it.
TEST_F(E2eTrustTest, TheJournalLivesBesideTheLinkedFile) {
  const fs::path real = dir("real", 0755);
  const fs::path links = dir("links", 0755);
  const std::string previous = "; admin\na = 1\n";
  const fs::path file = givenFiles(real, previous.substr(0, 4));
  const fs::path live = links / "module.ini";
  fs::create_symlink(file, live);
  writeFile(real / ".module.ini.korv-journal",
            journalFor(file, previous, "a=2\n"));
  ASSERT_EQ(::chmod((real / ".module.ini.korv-journal").c_str(), 0600), 0);
  // Beside the link, a file of the journal's name is none of its business.
  writeFile(links / ".module.ini.korv-journal", "unrelated");

  const ProcessOutcome o = update(live);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "korv-php-opts: restored " + live.string() +
                       " from its journal, left by an interrupted save\n");
  EXPECT_EQ(readFile(file), "; admin\na=2\n");
  EXPECT_FALSE(fs::exists(real / ".module.ini.korv-journal"));
  EXPECT_EQ(readFile(links / ".module.ini.korv-journal"), "unrelated");
}

// Some megabytes of keys, so that a run takes a while.
std::string bigFile(const char* value) {
  std::string text;
  for (int i = 0; i < 200000; ++i) {
    text += "key" + std::to_string(i) + " = " + value + "\n";
  }
  return text;
}

// An editor or script replaces the live file by a rename while the update
// runs: the update must land in the file the path names, or fail.
TEST_F(E2eTrustTest, ARenameDuringTheUpdateNeverLosesIt) {
  const fs::path conf = dir("conf", 0755);
  writeFile(top / "old.ini", bigFile("1"));
  writeFile(top / "new.ini", bigFile("2"));
  const fs::path live = conf / "module.ini";
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    writeFile(live, bigFile("1"));
    writeFile(conf / "edited", bigFile("1") + "edited = yes\n");
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, live.c_str(), IN_ACCESS), 0);
    std::optional<ProcessOutcome> outcome;
    std::thread run([&] { outcome = update(live); });
    // Right after the tool first reads the file, long before it saves.
    char events[4096];
    const bool isRead = ::read(watch, events, sizeof events) > 0;
    ::close(watch);
    fs::rename(conf / "edited", live);
    run.join();
    ASSERT_TRUE(isRead);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->status, 0) << outcome->err;
    const std::string now = readFile(live);
    EXPECT_NE(now.find("edited=yes\n"), std::string::npos)
        << "the update went to the file the rename replaced";
    EXPECT_NE(now.find("key0=2\n"), std::string::npos);
  }
}

// Report mode never reads a file an update is rewriting: it waits for the
// update's lock, and reads the file before the journal.
TEST_F(E2eTrustTest, AReportDuringAnUpdateSeesTheOldOrTheNewFile) {
  const fs::path conf = dir("conf", 0755);
  writeFile(top / "old.ini", bigFile("1"));
  writeFile(top / "new.ini", bigFile("2"));
  const fs::path live = conf / "module.ini";
  testkit::LoopbackHttpServer server;
  const std::vector<std::string> report = {"-sentry_dsn",
                                           server.dsn("pub", "/1")};
  // The message of the updated file, and none for the old one.
  writeFile(live, bigFile("1"));
  ASSERT_EQ(update(live).status, 0);
  ASSERT_EQ(tool(live, report).status, 0);
  ASSERT_TRUE(server.waitForRequests(1));
  const std::string updatedMessage = server.requests().front().body;
  std::mt19937 random(20261220);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    writeFile(live, bigFile("1"));
    const std::size_t before = server.requests().size();
    std::optional<ProcessOutcome> updated;
    std::thread run([&] { updated = update(live); });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 80000));
    const ProcessOutcome o = tool(live, report, {"KORV_PHP_OPTS_DEBUG=1"});
    run.join();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->status, 0) << updated->err;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err.find("nothing reported"), std::string::npos) << o.err;
    const auto requests = server.requests();
    if (requests.size() > before) {
      ASSERT_EQ(requests.size(), before + 1);
      // Same drift, so the same message; only the event's own members
      // (identifier, time) differ.
      const std::string body = requests.back().body;
      const auto message = [](const std::string& event) {
        const std::size_t at = event.find("\"message\"");
        return event.substr(at, event.find("\",", at) - at);
      };
      EXPECT_EQ(message(body), message(updatedMessage));
    }
  }
}

}  // namespace
}  // namespace opts
