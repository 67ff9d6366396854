#include "livefile/save.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_status.h"
#include "inidoc/reader.h"
#include "inidoc/writer.h"
#include "support/dump.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/writer_settings_saver.h"

namespace livefile {
namespace {

namespace fs = std::filesystem;

using base::Status;
using inidoc::AlignedOutput;
using inidoc::File;
using testsupport::loadText;
using testsupport::readFile;
using testsupport::writeFile;

// A document whose text is about size bytes long.
std::unique_ptr<File> documentOfSize(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "key" + std::to_string(i) + "=" + std::string(60, 'v') + "\n";
  }
  return loadText(text);
}

struct ChildOutcome {
  int exitCode = -1;   // 77: the child could not set up its conditions
  std::string report;  // what the child wrote to its pipe
};

// Runs body in a forked child, so that limits and namespaces stay there.
// body writes its observations to the descriptor it gets and gives the exit
// code. The child is killed if it has not finished within ten seconds.
ChildOutcome runInChild(const std::function<int(int)>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(pipeFds[0]);
    const int code = body(pipeFds[1]);
    ::close(pipeFds[1]);
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  ChildOutcome outcome;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{pipeFds[0], POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    outcome.report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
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

void report(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string errorText(const Status& status) {
  return status ? status->message : "no error";
}

// Saves file to path in a child whose files may not grow past 8 KiB, where a
// write beyond fails with EFBIG instead of raising SIGXFSZ; its report is
// the save's error text.
ChildOutcome saveWithFilesLimited(const File& file, const std::string& path) {
  return runInChild([&](int out) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
    report(out, errorText(SaveTo(file, path)));
    return 0;
  });
}

class SaveTest : public testing::Test {
 protected:
  SaveTest() { AlignedOutput = false; }
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  testsupport::WriterSettingsSaver writerSettings;
  testsupport::ScratchDir scratch{"korv-save"};
  const std::string dir = scratch.path().string();
};

TEST_F(SaveTest, RewritesInPlaceKeepingInodeModeAndOwner) {
  const std::string live = path("module.ini");
  writeFile(live, "old = a much longer text than the new one\n; and more\n");
  ASSERT_EQ(::chmod(live.c_str(), 0640), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(live.c_str(), 1234, 4321), 0);
  }
  struct stat before;
  ASSERT_EQ(::stat(live.c_str(), &before), 0);

  auto file = loadText("a = 1\n[s]\nb = 2\n");
  ASSERT_EQ(errorText(SaveTo(*file, live)), "no error");

  EXPECT_EQ(readFile(live), "a=1\n\n[s]\nb=2\n");
  struct stat after;
  ASSERT_EQ(::stat(live.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST_F(SaveTest, NewFileIsCreatedReadWriteForAllLessTheUmask) {
  const mode_t previous = ::umask(027);
  auto file = loadText("a = 1\n");
  const Status saved = SaveToIndent(*file, path("new.ini"), "  ");
  ::umask(previous);
  ASSERT_EQ(errorText(saved), "no error");
  struct stat info;
  ASSERT_EQ(::stat(path("new.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(path("new.ini")), "a=1\n");
}

TEST_F(SaveTest, SameTextLeavesTheFileUntouched) {
  const std::string live = path("module.ini");
  writeFile(live, "a=1\n\n[s]\nb=2\n");
  const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, live.c_str(), longAgo, 0), 0);
  struct stat before;
  ASSERT_EQ(::stat(live.c_str(), &before), 0);

  ASSERT_EQ(errorText(SaveTo(*loadText("a = 1\n[s]\nb = 2\n"), live)),
            "no error");
  struct stat after;
  ASSERT_EQ(::stat(live.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);

  // One byte more is a change, and the file is written.
  ASSERT_EQ(errorText(SaveTo(*loadText("a = 12\n[s]\nb = 2\n"), live)),
            "no error");
  EXPECT_EQ(readFile(live), "a=12\n\n[s]\nb=2\n");
  ASSERT_EQ(::stat(live.c_str(), &after), 0);
  EXPECT_NE(after.st_mtim.tv_sec, 1000000000);
}

// The status of path once the coarse clock has moved past the file's last
// change, so that a later write shows in the times.
base::FileStatus settledStatusOf(const std::string& path) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    auto status = base::statusOf(path);
    if (!status) {
      ADD_FAILURE() << "cannot look at " << path;
      return {};
    }
    base::FileStatus twice = *status;
    if (base::isUntouchedSince(*status, twice) ||
        std::chrono::steady_clock::now() > deadline) {
      return *status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The bytes a load read stand for the file only while its status shows it
// untouched. Here the file holds other bytes than those "read", so a save
// that trusts them goes ahead and one that reads the file again refuses.
TEST_F(SaveTest, BytesTheLoadReadStandForAnUntouchedFile) {
  const std::string live = path("module.ini");
  const std::string onDisk = "a=1\n", loaded = "a=2\n";
  struct Case {
    const char* name;
    std::function<std::optional<base::FileStatus>()> status;
    const char* outcome;  // the file's bytes afterwards
  };
  const Case cases[] = {
      {"untouched", [&] { return settledStatusOf(live); }, "b=3\n"},
      {"no status", [] { return std::nullopt; }, "a=1\n"},
      {"looked at in the tick of its change",
       [&] {
         base::FileStatus status = settledStatusOf(live);
         status.lookedAt = status.changed;
         return status;
       },
       "a=1\n"},
      {"written since",
       [&] {
         base::FileStatus status = settledStatusOf(live);
         writeFile(live, "a=3\n");
         return status;
       },
       "a=3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(live, onDisk);
    const std::optional<base::FileStatus> status = c.status();
    const Status saved =
        SaveText(live, "b=3\n", {.expected = loaded, .expectedStatus = status});
    if (std::string_view(c.outcome) == "b=3\n") {
      EXPECT_EQ(errorText(saved), "no error");
    } else {
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->kind, base::ErrorKind::ErrFileChanged);
    }
    EXPECT_EQ(readFile(live), c.outcome);
    EXPECT_FALSE(fs::exists(JournalPath(live)));
  }
}

TEST(JournalTest, NamesAHiddenFileBesideTheLiveFile) {
  EXPECT_EQ(JournalPath("/etc/php/module.ini"),
            "/etc/php/.module.ini.korv-journal");
  EXPECT_EQ(JournalPath("module.ini"), ".module.ini.korv-journal");
}

TEST(JournalTest, TellsAWholeJournalFromATornOne) {
  const std::string previous = "a = 1\n; the administrator's\n";
  const std::string whole = JournalHeader(previous) + previous;
  std::string flipped = whole;
  flipped.back() ^= 1;
  struct Case {
    const char* name;
    std::string journal;
    bool isWhole;
  };
  const Case cases[] = {
      {"whole", whole, true},
      {"whole, empty file", JournalHeader("") + "", true},
      {"cut in its bytes", whole.substr(0, whole.size() - 1), false},
      {"cut in its header", whole.substr(0, 20), false},
      {"a byte changed", flipped, false},
      {"empty", "", false},
      {"longer than its header says", whole + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = JournalContent(c.journal);
    EXPECT_EQ(content.has_value(), c.isWhole);
    if (content && c.journal == whole) {
      EXPECT_EQ(*content, previous);
    }
  }
}

TEST_F(SaveTest, SavedFileLeavesNoJournal) {
  const std::string live = path("module.ini");
  writeFile(live, "a = 1\n");
  ASSERT_EQ(errorText(SaveTo(*loadText("a = 2\n"), live)), "no error");
  EXPECT_EQ(readFile(live), "a=2\n");
  EXPECT_FALSE(fs::exists(JournalPath(live)));
}

TEST_F(SaveTest, RecoveryPutsTheJournalsBytesBackInPlace) {
  const std::string live = path("module.ini");
  writeFile(live, "torn");
  struct stat before;
  ASSERT_EQ(::stat(live.c_str(), &before), 0);
  const std::string previous = "a = 1\n";
  writeFile(JournalPath(live), JournalHeader(previous) + previous);
  auto restored = RecoverFromJournal(live);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_TRUE(*restored);
  EXPECT_EQ(readFile(live), previous);
  EXPECT_FALSE(fs::exists(JournalPath(live)));
  struct stat after;
  ASSERT_EQ(::stat(live.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Nothing left to recover.
  restored = RecoverFromJournal(live);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(*restored);
}

TEST_F(SaveTest, AJournalLeftBehindStopsTheSave) {
  const std::string live = path("module.ini");
  writeFile(live, "a = 1\n");
  writeFile(JournalPath(live), "not recovered yet");
  EXPECT_EQ(errorText(SaveTo(*loadText("a = 2\n"), live)),
            JournalPath(live) +
                " is left from a save that did not finish; "
                "recover " +
                live + " from it first");
  EXPECT_EQ(readFile(live), "a = 1\n");
}

TEST_F(SaveTest, EmptyDocumentTruncatesTheFile) {
  writeFile(path("module.ini"), "a = 1\n");
  ASSERT_EQ(errorText(SaveTo(*loadText(""), path("module.ini"))), "no error");
  EXPECT_EQ(fs::file_size(path("module.ini")), 0u);
}

TEST_F(SaveTest, OpenFailuresChangeNothing) {
  fs::create_directory(path("taken"));
  auto file = loadText("a = 1\n");
  EXPECT_EQ(
      errorText(SaveTo(*file, path("missing/module.ini"))),
      "open " + path("missing/module.ini") + ": No such file or directory");
  EXPECT_FALSE(fs::exists(path("missing")));
  EXPECT_EQ(errorText(SaveTo(*file, path("taken"))),
            "open " + path("taken") + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(path("taken")));
  EXPECT_TRUE(fs::is_empty(path("taken")));
}

TEST_F(SaveTest, ComposingErrorLeavesTheFileUntouched) {
  writeFile(path("module.ini"), "old = 1\n");
  auto file = loadText("a = 1\n");
  ASSERT_TRUE(file->Section("").NewKey("-", "plain key named dash"));
  EXPECT_EQ(errorText(SaveTo(*file, path("module.ini"))),
            "cannot write key \"-\" in section \"DEFAULT\": only an "
            "auto-increment key is written as \"-\"");
  EXPECT_EQ(readFile(path("module.ini")), "old = 1\n");
  EXPECT_EQ(errorText(SaveTo(*file, path("absent.ini"))).substr(0, 16),
            "cannot write key");
  EXPECT_FALSE(fs::exists(path("absent.ini")));
}

// A write that stops part-way (here at the file-size limit, beyond which
// writes fail with EFBIG) puts the previous bytes back.
TEST_F(SaveTest, WriteFailingPartWayRestoresThePreviousBytes) {
  const std::string live = path("module.ini");
  const std::string old = "; the administrator's file\nold = 1\n";
  writeFile(live, old);
  const ChildOutcome outcome =
      saveWithFilesLimited(*documentOfSize(20000), live);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.report;
  // The new text is longer than the limit allows; the save sets the length
  // before it writes.
  EXPECT_EQ(outcome.report, "truncate " + live + ": File too large");
  EXPECT_EQ(readFile(live), old);
}

// A file that the failed save itself created is removed again.
TEST_F(SaveTest, FailedSaveOfANewFileLeavesNoFile) {
  const std::string fresh = path("fresh.ini");
  const ChildOutcome outcome =
      saveWithFilesLimited(*documentOfSize(20000), fresh);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.report;
  EXPECT_EQ(outcome.report, "truncate " + fresh + ": File too large");
  EXPECT_FALSE(fs::exists(fresh));
}

// On a full filesystem the save fails before it changes anything. The
// filesystem is a tiny tmpfs mounted in the child's own mount namespace,
// which vanishes with the child.
TEST_F(SaveTest, FullDiskLeavesThePreviousBytes) {
  const std::string mountPoint = path("tiny");
  fs::create_directory(mountPoint);
  const std::string live = mountPoint + "/module.ini";
  const std::string old = "; the administrator's file\nold = 1\n";
  auto file = documentOfSize(20000);

  const ChildOutcome outcome = runInChild([&](int out) {
    if (::unshare(CLONE_NEWNS) != 0) {
      report(out, std::string("unshare: ") + std::strerror(errno));
      return 77;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
      report(out, std::string("mount: ") + std::strerror(errno));
      return 77;
    }
    writeFile(live, old);
    const int filler = ::open((mountPoint + "/filler").c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64; ++i) {
      if (::write(filler, block.data(), block.size()) <= 0) break;
    }
    ::close(filler);
    report(out, errorText(SaveTo(*file, live)) + "\n" + readFile(live));
    return 0;
  });
  if (outcome.exitCode == 77)
    GTEST_SKIP() << "no private tmpfs: " << outcome.report;
  ASSERT_EQ(outcome.exitCode, 0) << outcome.report;
  EXPECT_EQ(outcome.report,
            "write " + live + ": No space left on device\n" + old);
}

// A file that the process may write but not read is still saved, only
// without the copy that a restore would need.
TEST_F(SaveTest, WriteOnlyFileIsSaved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const std::string live = path("module.ini");
  writeFile(live, "old = a longer text than the new one\n");
  const uid_t nobody = 65534;
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(live.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(live.c_str(), 0200), 0);
  auto file = loadText("a = 1\n");

  const ChildOutcome outcome = runInChild([&](int out) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 77;
    report(out, errorText(SaveTo(*file, live)));
    return 0;
  });
  if (outcome.exitCode == 77) GTEST_SKIP() << "cannot switch to nobody";
  ASSERT_EQ(outcome.exitCode, 0) << outcome.report;
  EXPECT_EQ(outcome.report, "no error");
  EXPECT_EQ(readFile(live), "a=1\n");
}

}  // namespace
}  // namespace livefile
