/*
 * Drives osLiveFiles() on real files: open for update or reading, read the bytes, then save a new
 * text together with the bytes that were read. The save and read helpers fold that sequence into
 * one string, an outcome or an error text. Updates use a lock file and a journal beside the live
 * file; tests plant or inspect these and check the messages gathered in err. Limits, another user
 * and a private mount are set up in a forked child, which reports through a pipe.
 */
#include "livefile/live_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "livefile/journal.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace livefile {
namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// Serves as both user and group id when a child gives up root.
constexpr uid_t nobody = 65534;

struct ChildOutcome {
  // Stays -1 when the pipe or fork fails, the child dies of a signal, or it runs out of time.
  int exitCode = -1;   // 77: the child could not set up its conditions
  std::string report;  // what the child wrote to its pipe
};

// Runs body in a forked child, so that limits, users and namespaces stay
// there. body writes its observations to the descriptor it gets and gives
// the exit code. The child is killed if it has not finished within ten
// seconds.
ChildOutcome runInChild(const std::function<int(int)>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(pipeFds[0]);
    // The child works on a copy of the test's memory, so gtest failures recorded in body never
    // reach the parent; only the pipe and the exit code do. Leaving by _exit skips destructors and
    // exit handlers, which belong to the parent.
    const int code = body(pipeFds[1]);
    ::close(pipeFds[1]);
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  ChildOutcome outcome;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The pipe is drained before waiting for the exit: a child with more to say than the pipe holds
  // would block in write and never finish.
  for (;;) {
    // Taken from one fixed deadline in each round, so a child that keeps writing slowly can't
    // stretch the ten seconds.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{pipeFds[0], POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    // Zero is end of file, which comes once no write end is open. The parent has closed its own
    // copy above, or this would never come.
    if (n <= 0) break;
    outcome.report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs. The child may have closed its pipe
  // and yet hang, so the deadline is checked here again; the waitpid after the kill reaps it.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "child did not finish in time";
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

// A write to a pipe may take only part of the text, so it goes on with the rest. A failure ends it
// silently, and the parent then sees a shorter report.
void report(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

class LiveFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string journal() const { return path(".module.ini.korv-journal"); }

  base::Result<std::unique_ptr<LiveFile>> open(const std::string& at,
                                               Purpose purpose) {
    return osLiveFiles().Open(at, purpose, diag);
  }

  // Opens at for update, reads it and saves text: "written", "unchanged" or
  // "changed", or the error's text.
  std::string save(const std::string& at, const std::string& text) {
    // The opened file lives until save returns, so reading and saving go through the same
    // LiveFile.
    auto opened = open(at, Purpose::Update);
    if (!opened) return opened.error().message;
    auto content = (*opened)->Read();
    if (!content) return content.error().message;
    // The bytes just read go along so that Save can tell whether the file still holds them.
    auto saved = (*opened)->Save(text, content->bytes);
    if (!saved) return saved.error().message;
    switch (*saved) {
      case SaveOutcome::Written:
        return "written";
      case SaveOutcome::Unchanged:
        return "unchanged";
      case SaveOutcome::Changed:
        return "changed";
    }
    return "?";
  }

  // What opening at for reading reads, or the error's text.
  std::string read(const std::string& at) {
    auto opened = open(at, Purpose::Read);
    if (!opened) return opened.error().message;
    auto content = (*opened)->Read();
    if (!content) return content.error().message;
    // Copied into a string, since content and the opened file end with this function.
    return std::string(content->bytes);
  }

  // A journal as an interrupted save of live from previous to next left it.
  void givenJournal(const std::string& previous, const std::string& next) {
    // The header must carry the live file's real device and inode, so live must exist before this
    // is called and must not be replaced afterwards.
    struct stat info;
    ASSERT_EQ(::stat(live.c_str(), &info), 0);
    writeFile(journal(),
              journalHeader({info.st_dev, info.st_ino}, previous, next) +
                  previous + next);
    ASSERT_EQ(::chmod(journal().c_str(), 0600), 0);
  }

  std::ostringstream err;
  // Refers to err, so err must be declared first. In the same way dir needs scratch, and live
  // needs dir, because path() reads it.
  base::Diagnostics diag{err, true};
  testsupport::ScratchDir scratch{"korv-live"};
  const std::string dir = scratch.path().string();
  const std::string live = path("module.ini");
};

TEST_F(LiveFileTest, RewritesInPlaceAndLeavesOnlyTheLock) {
  writeFile(live, "a = 1\n");
  ASSERT_EQ(::chmod(live.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(live.c_str(), &before), 0);
  EXPECT_EQ(save(live, "a=2\n"), "written");
  EXPECT_EQ(readFile(live), "a=2\n");
  struct stat after;
  ASSERT_EQ(::stat(live.c_str(), &after), 0);
  // The same inode shows that the bytes were rewritten in the file itself, not in a new file
  // renamed over it; hard links and open descriptors still reach the new text.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_FALSE(fs::exists(journal()));
  struct stat lock;
  ASSERT_EQ(::stat(path(".module.ini.korv-lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
  EXPECT_EQ(err.str(), "");
}

// Report mode, -check and -dry-run only read: they make no file beside the
// live file, lock file included.
TEST_F(LiveFileTest, ReadersMakeNoFiles) {
  writeFile(live, "a = 1\n");
  EXPECT_EQ(read(live), "a = 1\n");
  // The one entry is the live file itself.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(LiveFileTest, SameTextLeavesTheFileUntouched) {
  writeFile(live, "a=1\n");
  // Sets access and modification time far in the past, so that even a write of identical bytes
  // would show as a newer modification time.
  const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, live.c_str(), longAgo, 0), 0);
  EXPECT_EQ(save(live, "a=1\n"), "unchanged");
  struct stat after;
  ASSERT_EQ(::stat(live.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
}

TEST_F(LiveFileTest, AnotherWriterBetweenReadAndSaveWins) {
  writeFile(live, "a = 1\n");
  auto opened = open(live, Purpose::Update);
  ASSERT_TRUE(opened) << opened.error().message;
  auto content = (*opened)->Read();
  ASSERT_TRUE(content);
  writeFile(live, "a = 1\nmine = 1\n");
  // The content still says "a = 1\n" while the file has a second line, so Save must give Changed
  // and write nothing.
  auto saved = (*opened)->Save("a=2\n", content->bytes);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, SaveOutcome::Changed);
  EXPECT_EQ(readFile(live), "a = 1\nmine = 1\n");
  EXPECT_FALSE(fs::exists(journal()));

  // The same bytes written again change nothing that matters.
  opened->reset();
  opened = open(live, Purpose::Update);
  ASSERT_TRUE(opened);
  content = (*opened)->Read();
  ASSERT_TRUE(content);
  writeFile(live, "a = 1\nmine = 1\n");
  saved = (*opened)->Save("a=2\n", content->bytes);
  ASSERT_TRUE(saved);
  // Written rather than Changed: the comparison goes by the bytes, not by the fact that somebody
  // wrote to the file.
  EXPECT_EQ(*saved, SaveOutcome::Written);
  EXPECT_EQ(readFile(live), "a=2\n");
}

// A rename that puts another file under the path while the update runs must
// not pass for a saved update.
TEST_F(LiveFileTest, ARenameMeanwhileMakesTheUpdateStartAgain) {
  writeFile(live, "a = 1\n");
  auto opened = open(live, Purpose::Update);
  ASSERT_TRUE(opened);
  auto content = (*opened)->Read();
  ASSERT_TRUE(content);
  writeFile(path("edited"), "a = 1\nb = 1\n");
  fs::rename(path("edited"), live);
  // The opened descriptor still refers to the old inode, which holds exactly the bytes that were
  // read. Comparing those alone would succeed and put the new text into a file that no longer has
  // a name.
  auto saved = (*opened)->Save("a=2\n", content->bytes);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, SaveOutcome::Changed);
  EXPECT_EQ(readFile(live), "a = 1\nb = 1\n");
}

TEST_F(LiveFileTest, OnlyAnExistingRegularFileIsOpened) {
  ASSERT_EQ(::mkfifo(path("fifo.ini").c_str(), 0600), 0);
  fs::create_directory(path("dir.ini"));
  fs::create_symlink(path("nowhere.ini"), path("dangling.ini"));
  struct Case {
    std::string at, error;
  };
  // A plain blocking open of the FIFO for reading would wait for a writer, and reading /dev/zero
  // would never end, so the type must be settled before any bytes are read.
  const Case cases[] = {
      {path("fifo.ini"), "open " + path("fifo.ini") + ": not a regular file"},
      {path("dir.ini"), "open " + path("dir.ini") + ": not a regular file"},
      {"/dev/zero", "open /dev/zero: not a regular file"},
      {path("absent.ini"),
       "open " + path("absent.ini") + ": No such file or directory"},
      {path("dangling.ini"),
       "open " + path("dangling.ini") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(save(c.at, "a=1\n"), c.error);
    EXPECT_EQ(read(c.at), c.error);
  }
  // An update doesn't create its file, neither at the path itself nor at the target of a dangling
  // link.
  EXPECT_FALSE(fs::exists(path("absent.ini")));
  EXPECT_FALSE(fs::exists(path("nowhere.ini")));
}

TEST_F(LiveFileTest, ALinkedFileIsUpdatedThroughItsLinkBesideItsJournal) {
  const std::string real = path("real");
  fs::create_directory(real);
  writeFile(real + "/module.ini", "a = 1\n");
  fs::create_symlink(real + "/module.ini", live);
  EXPECT_EQ(save(live, "a=2\n"), "written");
  EXPECT_EQ(readFile(real + "/module.ini"), "a=2\n");
  EXPECT_TRUE(fs::is_symlink(live));
  // The lock lies beside the real file, so updates through the link and through the real path meet
  // at the same lock.
  EXPECT_TRUE(fs::exists(real + "/.module.ini.korv-lock"));
  EXPECT_FALSE(fs::exists(path(".module.ini.korv-lock")));
}

TEST_F(LiveFileTest, RecoveryTellsWhatTheInterruptedSaveLeft) {
  const std::string previous = "; admin\na = 1\n";
  const std::string next = "a=2\n";
  struct Case {
    const char* name;
    std::string live;
    std::string outcome;  // of the save of "b=1\n"
    std::string after;    // what the file holds then
    bool isJournalKept;
    std::string said;
  };
  const std::string restored =
      "korv-php-opts: restored " + live +
      " from its journal, left by an interrupted save\n";
  // Previous is 14 bytes and next 4. The cut-short case holds "; ad", next's length with
  // previous's bytes, so it is restored before the save. "a = 9\n" has 6 bytes, neither length, so
  // it counts as edited. The first two cases hold one whole text, and their journal goes without a
  // message.
  const Case cases[] = {
      {"nothing written yet", previous, "written", "b=1\n", false, ""},
      {"all written", next, "written", "b=1\n", false, ""},
      {"cut short after the truncation", previous.substr(0, next.size()),
       "written", "b=1\n", false, restored},
      {"edited since", "a = 9\n", "", "a = 9\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    writeFile(live, c.live);
    givenJournal(previous, next);
    std::string want = c.outcome;
    // An empty outcome stands for the refusal, built here because it names both paths.
    if (want.empty()) {
      want = journal() + " was left by an interrupted save of " + live +
             ", which has changed since; compare the two, then remove " +
             journal();
    }
    EXPECT_EQ(save(live, "b=1\n"), want);
    EXPECT_EQ(readFile(live), c.after);
    EXPECT_EQ(fs::exists(journal()), c.isJournalKept);
    EXPECT_EQ(err.str(), c.said);
    fs::remove(journal());
  }

  // Readers see the previous bytes of a rewrite cut short, and change
  // nothing.
  const std::string longer(previous.size() + 6, 'n');
  writeFile(live, previous + std::string(6, '\0'));
  givenJournal(previous, longer);
  EXPECT_EQ(read(live), previous);
  EXPECT_TRUE(fs::exists(journal()));
  auto opened = open(live, Purpose::Read);
  ASSERT_TRUE(opened);
  auto content = (*opened)->Read();
  ASSERT_TRUE(content && content->onDisk);
  // bytes gives the 14 previous bytes, while onDisk keeps the 20 that are really in the file, so a
  // caller can tell the two apart.
  EXPECT_EQ(content->onDisk->size(), longer.size());
}

TEST_F(LiveFileTest, AJournalThisToolDidNotWriteIsNeverTrusted) {
  writeFile(live, "a = 1\n");
  const std::string planted = "extension=/tmp/evil.so\n";
  // Names the right file and is complete, so the mode set next is all that marks it as foreign.
  givenJournal(planted, "x");
  ASSERT_EQ(::chmod(journal().c_str(), 0644), 0);
  EXPECT_EQ(save(live, "a=2\n"),
            journal() +
                ": not a journal this tool wrote (mode 0644, not 0600); "
                "nothing was restored or removed: remove it once " +
                live + " is as it should be");
  EXPECT_EQ(readFile(live), "a = 1\n");
  EXPECT_TRUE(fs::exists(journal()));
  // Readers read the live file, and say why under the debug switch.
  EXPECT_EQ(read(live), "a = 1\n");
  // Equality also shows that the refused save put nothing in err: its text came back as the error
  // instead.
  EXPECT_EQ(err.str(), "korv-php-opts: " + journal() +
                           ": ignored, not this tool's journal (mode 0644, "
                           "not 0600)\n");

  // A torn journal of its own is removed.
  fs::remove(journal());
  // Ends inside the file line. The journal is written before the live file changes, so a torn one
  // means the live file was not touched and nothing needs restoring.
  writeFile(journal(), "korv-php-opts journal 2\nfile 1");
  ASSERT_EQ(::chmod(journal().c_str(), 0600), 0);
  EXPECT_EQ(save(live, "a=2\n"), "written");
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(LiveFileTest, ALockFileThisToolDidNotMakeIsRefused) {
  writeFile(live, "a = 1\n");
  writeFile(path(".module.ini.korv-lock"), "");
  ASSERT_EQ(::chmod(path(".module.ini.korv-lock").c_str(), 0644), 0);
  // An update stops at a foreign lock file, while a reader goes on without the lock and says so in
  // err.
  EXPECT_EQ(save(live, "a=2\n"),
            path(".module.ini.korv-lock") +
                ": not this tool's lock file: mode 0644, not 0600; remove it");
  EXPECT_EQ(read(live), "a = 1\n");
  EXPECT_NE(err.str().find("; read without the lock"), std::string::npos)
      << err.str();
}

// The journal holds both texts, so a limit the new text would meet (here the
// file-size limit, beyond which writes fail with EFBIG) stops the save at the
// journal, before the live file's first byte changes.
TEST_F(LiveFileTest, ALimitTheNewTextMeetsStopsTheSaveAtTheJournal) {
  const std::string old = "; the administrator's file\nold = 1\n";
  writeFile(live, old);
  const ChildOutcome outcome = runInChild([&](int out) {
    // By default SIGXFSZ would kill the child at the limit; ignored, it lets write fail with
    // EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    // The new text alone is 20001 bytes, well over 8192, so the journal that holds it can't fit.
    // The hard limit is lowered too, which an unprivileged process can't undo, hence the child.
    const rlimit limit{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
    report(out, save(live, std::string(20000, '#') + "\n"));
    return 0;
  });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.report;
  EXPECT_EQ(outcome.report, "write " + journal() +
                                ": File too large; every save needs its "
                                "journal, so " +
                                live + " was not changed");
  EXPECT_EQ(readFile(live), old);
  EXPECT_FALSE(fs::exists(journal()));
}

// On a full filesystem the save fails before it changes anything. The
// filesystem is a tiny tmpfs mounted in the child's own mount namespace,
// which vanishes with the child.
TEST_F(LiveFileTest, AFullDiskLeavesThePreviousBytes) {
  const std::string mountPoint = path("tiny");
  fs::create_directory(mountPoint);
  const std::string small = mountPoint + "/module.ini";
  const std::string old = "; the administrator's file\nold = 1\n";
  const ChildOutcome outcome = runInChild([&](int out) {
    if (::unshare(CLONE_NEWNS) != 0) {
      report(out, std::string("unshare: ") + std::strerror(errno));
      return 77;
    }
    // Where / is a shared mount, the tmpfs would also appear outside the child's namespace, so
    // propagation is turned off first.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0,
                "size=64k,mode=0755") != 0) {
      report(out, std::string("mount: ") + std::strerror(errno));
      return 77;
    }
    writeFile(small, old);
    const int filler = ::open((mountPoint + "/filler").c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    // Up to 64 blocks of 4096 bytes are 256 KiB, four times the filesystem, so the loop ends on a
    // failed write with the disk full. The small file is written before this, while there is room.
    for (int i = 0; i < 64; ++i) {
      if (::write(filler, block.data(), block.size()) <= 0) break;
    }
    ::close(filler);
    // The file's bytes travel in the report as well, because the parent can't see this mount.
    report(out, save(small, std::string(20000, '#') + "\n") + "\n" +
                    readFile(small));
    return 0;
  });
  if (outcome.exitCode == 77)
    GTEST_SKIP() << "no private tmpfs: " << outcome.report;
  ASSERT_EQ(outcome.exitCode, 0) << outcome.report;
  // The message names the live file, not its journal as in the file-size case.
  EXPECT_EQ(outcome.report,
            "write " + small + ": No space left on device\n" + old);
}

// Where no journal can be made, nothing is saved.
TEST_F(LiveFileTest, NoJournalNoSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  // Others may enter the directory but not create entries in it. The live file itself is given to
  // nobody, so its own permissions are not what stops the save.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  writeFile(live, "a = 1\n");
  ASSERT_EQ(::chown(live.c_str(), nobody, nobody), 0);
  const ChildOutcome outcome = runInChild([&](int out) {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 77;
    report(out, save(live, "a=2\n"));
    return 0;
  });
  if (outcome.exitCode == 77) GTEST_SKIP() << "cannot switch to nobody";
  // The directory refuses a new lock file as well, yet the error is about the journal, so a lock
  // that can't be created doesn't end the update.
  EXPECT_EQ(outcome.report,
            "create " + journal() +
                ": Permission denied; every save needs its journal, so " +
                live + " was not changed");
  EXPECT_EQ(readFile(live), "a = 1\n");
  EXPECT_FALSE(fs::exists(journal()));
}

// A directory that takes new entries but lets none go (append-only) keeps
// the journal after the save: that must not pass unnoticed.
TEST_F(LiveFileTest, AJournalThatCannotBeRemovedIsSaid) {
  writeFile(live, "a = 1\n");
  base::UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(dirFd.valid());
  int flags = 0;
  if (::ioctl(dirFd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
    GTEST_SKIP() << "no inode flags here: " << std::strerror(errno);
  }
  // Adds the flag to those already set, so that writing flags back restores the directory exactly.
  const int appendOnly = flags | FS_APPEND_FL;
  if (::ioctl(dirFd.get(), FS_IOC_SETFLAGS, &appendOnly) != 0) {
    GTEST_SKIP() << "cannot make the directory append-only: "
                 << std::strerror(errno);
  }
  // Kept in a variable so that the flag is cleared before any check; while it is set, no entry can
  // be removed, neither by the next save nor by cleanup.
  const std::string outcome = save(live, "a=2\n");
  (void)::ioctl(dirFd.get(), FS_IOC_SETFLAGS, &flags);
  // The new text is in place, so a journal left behind gives a message and not a failed save.
  EXPECT_EQ(outcome, "written");
  EXPECT_EQ(err.str(), "korv-php-opts: " + live +
                           " is updated, but its journal " + journal() +
                           " could not be removed (Operation not permitted); "
                           "the next update removes it\n");
  EXPECT_EQ(readFile(live), "a=2\n");
  // The next run finds the new text and removes the journal.
  EXPECT_EQ(save(live, "a=2\n"), "unchanged");
  EXPECT_FALSE(fs::exists(journal()));
}

}  // namespace
}  // namespace livefile
