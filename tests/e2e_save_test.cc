// Runs the built binary's update while its save is made to fail or is
// killed at every call it makes, while a second update or another writer
// works on the same live file, and checks that the live file always holds
// exactly its old bytes or exactly its new ones.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/reader.h"
#include "livefile/journal.h"
#include "support/files.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace opts {
namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

class E2eSaveTest : public ::testing::Test {
 protected:
  void givenFiles(const std::string& old, const std::string& cur,
                  const std::string& next) {
    writeFile(dir / "old.ini", old);
    writeFile(live, cur);
    ::chmod(live.c_str(), 0640);
    writeFile(dir / "new.ini", next);
  }

  testkit::ProcessOutcome update(std::vector<std::string> env = {},
                                 std::vector<std::string> options = {}) {
    std::vector<std::string> args = {
        "-update",     "-old", (dir / "old.ini").string(), "-cur",
        live.string(), "-new", (dir / "new.ini").string()};
    args.insert(args.end(), options.begin(), options.end());
    return testsupport::runTool(args, env);
  }

  // The previous bytes a journal beside the live file holds, read by the
  // format's own description (a header ending in an empty line, with the
  // length of the previous bytes that follow it); empty without a journal.
  std::string journaled() const {
    const std::string bytes = readFile(journal);
    const std::size_t end = bytes.find("\n\n");
    const std::size_t field = bytes.find("\nprevious ");
    if (end == std::string::npos || field == std::string::npos) return "";
    const std::size_t length = std::stoul(bytes.substr(field + 10));
    return bytes.substr(end + 2, length);
  }

  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::ScratchDir scratch{"korv-save-e2e"};
  const fs::path dir = scratch.path();
  const fs::path live = dir / "module.ini";
  const fs::path journal = dir / ".module.ini.korv-journal";
  const fs::path lock = dir / ".module.ini.korv-lock";
};

struct Trio {
  const char* name;
  std::string old, cur, next, want;  // want: what the update writes
};

// A live file that the update makes longer, and one it makes shorter.
std::vector<Trio> trios() {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "k" + std::to_string(i) + " = 1\n";
  return {
      {"grows", "a = 1\n", "; admin's file\na = 1\n[s]\nx = 1\n",
       "a = 2\nadded = a much longer value than before\n",
       "; admin's file\na=2\nadded=a much longer value than before\n\n[s]\n"
       "x=1\n"},
      {"shrinks", many + "kept = 1\n", many + "kept = 1\n", "kept = 2\n",
       "kept=2\n"},
  };
}

TEST_F(E2eSaveTest, AFaultAtAnyCallLeavesOldOrNewBytes) {
  const char* const calls[] = {"write",     "pwrite",   "fallocate",
                               "ftruncate", "fsync",    "fdatasync",
                               "close",     "unlinkat", "fchmod"};
  struct Mode {
    const char* name;
    std::vector<std::string> env;
  };
  const Mode modes[] = {{"EIO", {"KORV_FAULT_ERRNO=5"}},
                        {"ENOSPC", {"KORV_FAULT_ERRNO=28"}},
                        {"short write, then ENOSPC",
                         {"KORV_FAULT_SHORT=1", "KORV_FAULT_ERRNO=28"}},
                        {"kill", {"KORV_FAULT_KILL=1"}}};
  // Beside the live file's directory, which must hold only the three files.
  const testsupport::ScratchDir markDir("korv-fault");
  const fs::path mark = markDir.path() / "struck";
  int faults = 0;
  for (const Trio& trio : trios()) {
    for (const char* call : calls) {
      for (const Mode& mode : modes) {
        // Up to the last call of that kind the run makes.
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(std::string(trio.name) + ", " + call + " #" +
                       std::to_string(nth) + ", " + mode.name);
          givenFiles(trio.old, trio.cur, trio.next);
          struct stat before;
          ASSERT_EQ(::stat(live.c_str(), &before), 0);
          fs::remove(mark);
          std::vector<std::string> env = {
              "LD_PRELOAD=" KORV_FAULT_SHIM,
              // A sanitized build's runtime asks to be loaded first.
              "ASAN_OPTIONS=verify_asan_link_order=0",
              std::string("KORV_FAULT_CALL=") + call,
              "KORV_FAULT_NTH=" + std::to_string(nth),
              "KORV_FAULT_MARK=" + mark.string()};
          env.insert(env.end(), mode.env.begin(), mode.env.end());
          const testkit::ProcessOutcome faulty = update(env, {"-remove-keys"});
          ASSERT_EQ(faulty.setUpError, "");
          ASSERT_FALSE(faulty.isTimedOut);
          const bool struck = fs::exists(mark);
          if (!struck) {
            EXPECT_EQ(faulty.status, 0) << faulty.err;
            EXPECT_EQ(readFile(live), trio.want);
            break;
          }
          ++faults;
          const std::string now = readFile(live);
          if (faulty.isExited && faulty.status == 0) {
            EXPECT_EQ(now, trio.want);
            if (fs::exists(journal)) {
              EXPECT_NE(
                  faulty.err.find(journal.string() + " could not be removed"),
                  std::string::npos)
                  << faulty.err;
            }
          } else if (faulty.isExited) {
            // The old bytes are in place, or the line says that the journal,
            // which holds them whole, puts them back.
            EXPECT_EQ(faulty.status, 1);
            if (now != trio.cur) {
              EXPECT_EQ(journaled(), trio.cur);
              EXPECT_NE(faulty.err.find("the next run restores"),
                        std::string::npos)
                  << faulty.err;
            } else if (fs::exists(journal)) {
              EXPECT_NE(faulty.err.find(journal.string()), std::string::npos)
                  << faulty.err;
            }
          } else {
            EXPECT_TRUE(now == trio.cur || now == trio.want ||
                        journaled() == trio.cur)
                << now;
          }

          // The next run without faults finishes the job.
          const testkit::ProcessOutcome next = update({}, {"-remove-keys"});
          EXPECT_EQ(next.status, 0) << next.err;
          EXPECT_EQ(readFile(live), trio.want);
          EXPECT_EQ(filesInDir(), (std::vector<std::string>{
                                      ".module.ini.korv-lock", "module.ini",
                                      "new.ini", "old.ini"}));
          struct stat after;
          ASSERT_EQ(::stat(live.c_str(), &after), 0);
          EXPECT_EQ(after.st_ino, before.st_ino);
          EXPECT_EQ(after.st_mode, before.st_mode);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  // The shim reached the save: journal, live file and directory calls.
  EXPECT_GT(faults, 60);
}

// Large enough for every helper thread an update may start: the loads, the
// lookups and the journal's. Where none may start, the update does their
// work itself and writes the same file.
TEST_F(E2eSaveTest, NoThreadToBeHadGivesTheSameFile) {
  std::string old, cur, next;
  for (int i = 0; i < 80000; ++i) {
    const std::string key = "section.some_key_" + std::to_string(i);
    old += key + " = " + std::to_string(i) + "\n";
    cur += key + " = " + std::to_string(i % 7 == 0 ? -i : i) + "\n";
    if (i % 5 != 0) next += key + " = " + std::to_string(i * 3) + "\n";
  }
  givenFiles(old, cur, next);
  const testkit::ProcessOutcome threaded = update({}, {"-remove-keys"});
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  const std::string want = readFile(live);
  ASSERT_NE(want, cur);

  givenFiles(old, cur, next);
  const testsupport::ScratchDir markDir("korv-fault");
  const fs::path mark = markDir.path() / "struck";
  const testkit::ProcessOutcome alone = update(
      {"LD_PRELOAD=" KORV_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
       "KORV_FAULT_CALL=pthread_create", "KORV_FAULT_NTH=1",
       "KORV_FAULT_MARK=" + mark.string()},
      {"-remove-keys"});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_TRUE(fs::exists(mark)) << "no thread was asked for";
  EXPECT_TRUE(readFile(live) == want);
}

TEST_F(E2eSaveTest, TheNextUpdateRestoresAnInterruptedSave) {
  const std::string previous = "; the administrator's\na = 1\nb = 2\n";
  const std::string next = "a=2\nb=2\n";
  givenFiles("a = 1\n", previous.substr(0, next.size()), "a = 2\n");
  struct stat info;
  ASSERT_EQ(::stat(live.c_str(), &info), 0);
  writeFile(journal, livefile::journalHeader({info.st_dev, info.st_ino},
                                             previous, next) +
                         previous + next);
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);

  // A dry run reads what the next update puts back, shows the change
  // against what the file holds now, and changes nothing.
  const testkit::ProcessOutcome dry = update({}, {"-dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "--- " + live.string() + "\n+++ " + live.string() +
                         " (updated)\n@@ -1 +1,3 @@\n-; the ad\n\\ No newline "
                         "at end of file\n+; the administrator's\n+a=2\n"
                         "+b=2\n");
  EXPECT_TRUE(fs::exists(journal));

  const testkit::ProcessOutcome o = update();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "korv-php-opts: restored " + live.string() +
                       " from its journal, left by an interrupted save\n");
  EXPECT_EQ(readFile(live), "; the administrator's\na=2\nb=2\n");
  EXPECT_FALSE(fs::exists(journal));
}

TEST_F(E2eSaveTest, ATornJournalIsRemoved) {
  givenFiles("a = 1\n", "a = 1\n", "a = 2\n");
  // Cut short before the live file was touched.
  writeFile(journal, "korv-php-opts journal 2\nfile 20");
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
  const testkit::ProcessOutcome o = update();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(readFile(live), "a=2\n");
  EXPECT_FALSE(fs::exists(journal));
}

// A second run waits for the first to finish with the live file; a reader
// of the live file cannot make it wait.
TEST_F(E2eSaveTest, UpdatesTakeTurnsOnTheLockFile) {
  givenFiles("a = 1\n", "a = 1\n", "a = 2\n");
  const int reader = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX), 0);
  const testkit::ProcessOutcome unhindered = update();
  ::close(reader);
  EXPECT_EQ(unhindered.status, 0) << unhindered.err;
  EXPECT_EQ(readFile(live), "a=2\n");

  givenFiles("a = 1\n", "a = 1\n", "a = 3\n");
  const int writer = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  std::optional<testkit::ProcessOutcome> outcome;
  std::thread run([&] { outcome = update(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(readFile(live), "a = 1\n");  // still waiting for the lock
  ::close(writer);
  run.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 0) << outcome->err;
  EXPECT_EQ(readFile(live), "a=3\n");
}

// A reader waits for an update that hangs at most 10 seconds, then reads
// anyway and says so under the debug switch.
TEST_F(E2eSaveTest, AReaderWaitsForAHungUpdateOnlySoLong) {
  givenFiles("a = 1\n", "a = 1\n", "a = 2\n");
  ASSERT_EQ(update().status, 0);  // makes the lock file
  const int writer = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const testkit::ProcessOutcome dry =
      update({"KORV_PHP_OPTS_DEBUG=1"}, {"-dry-run"});
  ::close(writer);
  EXPECT_FALSE(dry.isTimedOut);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("lock " + lock.string() +
                         ": another run has held it for 10 seconds; read "
                         "without the lock"),
            std::string::npos)
      << dry.err;
}

// A live file of some megabytes, so that the runs overlap.
std::string bigFile(const char* value) {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += "key" + std::to_string(i) + " = " + value + "\n";
  }
  return text + "[s]\nx = 1\n";
}

TEST_F(E2eSaveTest, TwoUpdatesAtOnceGiveOneOfTheirTexts) {
  const std::string big = bigFile("1");
  givenFiles(big, big, bigFile("2"));
  const testkit::ProcessOutcome compact = update();
  const std::string compactText = readFile(live);
  givenFiles(big, big, bigFile("2"));
  const testkit::ProcessOutcome pretty = update({}, {"-pretty"});
  const std::string prettyText = readFile(live);
  ASSERT_EQ(compact.status, 0);
  ASSERT_EQ(pretty.status, 0);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    givenFiles(big, big, bigFile("2"));
    std::optional<testkit::ProcessOutcome> a, b;
    std::thread first([&] { a = update(); });
    std::thread second([&] { b = update({}, {"-pretty"}); });
    first.join();
    second.join();
    EXPECT_EQ(a->status, 0) << a->err;
    EXPECT_EQ(b->status, 0) << b->err;
    const std::string text = readFile(live);
    EXPECT_TRUE(text == compactText || text == prettyText)
        << "size " << text.size();
  }
}

// Another writer takes no lock; what it appends while an update runs is
// never lost.
TEST_F(E2eSaveTest, ALineAppendedDuringAnUpdateIsKept) {
  const std::string big = bigFile("1");
  std::mt19937 random(20261220);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    givenFiles(big, big, bigFile("2"));
    std::optional<testkit::ProcessOutcome> outcome;
    std::thread run([&] { outcome = update(); });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    {
      const int fd = ::open(live.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const std::string line = "appended = yes\n";
      EXPECT_EQ(::write(fd, line.data(), line.size()),
                static_cast<ssize_t>(line.size()));
      ::close(fd);
    }
    run.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0) << outcome->err;
    auto file = inidoc::LoadSources({}, inidoc::SourceData{readFile(live)});
    ASSERT_TRUE(file) << file.error().message;
    // The line lands in the last section, [s], whichever run wrote last.
    auto key = (*file)->Section("s").GetKey("appended");
    ASSERT_TRUE(key) << "the appended line was lost";
    EXPECT_EQ((*key)->value(), "yes");
    EXPECT_EQ((*file)->Section("").Key("key99999")->value(), "2");
  }
}

}  // namespace
}  // namespace opts
