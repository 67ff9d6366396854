#include "driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "base/text.h"
#include "check.h"
#include "diff.h"
#include "flags.h"
#include "inidoc/file.h"
#include "inidoc/save.h"
#include "inidoc/writer.h"
#include "update.h"

namespace opts {
namespace {

// Writes the errors a mode swallows, but only when diagnostics are asked for.
class Diagnostics {
 public:
  explicit Diagnostics(std::ostream& stream) : err(stream) {
    const char* value = std::getenv("KORV_PHP_OPTS_DEBUG");
    isEnabled = value != nullptr && *value != '\0';
  }
  // A path or a DSN error may hold any byte; none may split the line or
  // reach the terminal as a control sequence.
  void note(const base::Error& error) {
    if (isEnabled) {
      err << "korv-php-opts: "
          << base::escapeUnprintable(base::errorLine(error)) << "\n";
    }
  }
  void note(const std::string& text) { note(base::plainError(text)); }

 private:
  std::ostream& err;
  bool isEnabled = false;
};

// Flushes the reporter however report mode is left.
class FlushOnExit {
 public:
  explicit FlushOnExit(Reporter& flushed) : reporter(flushed) {}
  FlushOnExit(const FlushOnExit&) = delete;
  FlushOnExit& operator=(const FlushOnExit&) = delete;
  ~FlushOnExit() { reporter.Flush(); }

 private:
  Reporter& reporter;
};

// Update mode stops with status 1 and one line that says why, for the log
// of the package script or timer that ran it.
int stopUpdate(std::ostream& err, const base::Error& error) {
  err << "korv-php-opts: " << base::errorLine(error) << "\n";
  return 1;
}

// How long update mode waits for another run that holds the live file: an
// update takes seconds at most, so a lock held longer belongs to a process
// that hangs.
constexpr std::chrono::seconds lockTimeout{60};

// An exclusive flock on the live file itself, so that updates of one file
// take turns and no lock file is left behind. Released when destroyed.
class LiveFileLock {
 public:
  LiveFileLock() = default;
  LiveFileLock(const LiveFileLock&) = delete;
  LiveFileLock& operator=(const LiveFileLock&) = delete;
  ~LiveFileLock() {
    if (fd >= 0) ::close(fd);
  }

  // A file that cannot be opened is not locked: its load says why. Nor is
  // one whose filesystem has no locks.
  base::Status acquire(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + lockTimeout;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return std::nullopt;
      if (std::chrono::steady_clock::now() >= deadline) {
        return base::plainError(
            "lock " + path + ": another process has held it for " +
            std::to_string(lockTimeout.count()) + " seconds");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  int fd = -1;
};

// How often an update starts again when another writer changed the live
// file between its load and its save.
constexpr int updateRestarts = 3;

int runUpdateMode(FileSystem& fs, const arguments& args, Diagnostics& diag,
                  std::ostream& err, std::ostream& out) {
  // The lock comes before the recovery, so that a recovery never writes
  // over another run's save in progress.
  LiveFileLock lock;
  if (base::Status locked = lock.acquire(args.curPath)) {
    return stopUpdate(err, *locked);
  }
  // A dry run writes nothing, so it leaves a journal where it is: the live
  // file's load reads it instead.
  if (!args.isDryRun) {
    auto restored = inidoc::RecoverFromJournal(args.curPath);
    if (!restored) return stopUpdate(err, restored.error());
    if (*restored) {
      diag.note("restored " + args.curPath + " from " +
                inidoc::JournalPath(args.curPath) +
                ", left by a save that did not finish");
    }
  }
  for (int restarts = 0;; ++restarts) {
    // Taken before the load reads the live file, so that the save can tell
    // whether the bytes the load read are still the file's.
    const std::optional<base::FileStatus> curStatus = fs.Stat(args.curPath);
    auto cur = runUpdate(fs, args);
    if (!cur) return stopUpdate(err, cur.error());
    // Set right before the save and after the rules, so nothing else sees it.
    inidoc::AlignedOutput = args.isPrettyFormat;
    auto text = (*cur)->writeToBuffer("");
    if (!text) return stopUpdate(err, text.error());
    if (args.isDryRun) {
      auto current = fs.ReadFile(args.curPath);
      if (!current) return stopUpdate(err, current.error());
      out << unifiedDiff(*current, *text, args.curPath,
                         args.curPath + " (updated)");
      out.flush();
      return 0;
    }
    inidoc::SaveNotes notes;
    const base::Status saved = inidoc::SaveText(
        args.curPath, *text,
        {.expected = loadedBytes(**cur), .expectedStatus = curStatus}, &notes);
    if (!notes.noJournalReason.empty()) {
      diag.note("saved " + args.curPath +
                " without a journal: " + notes.noJournalReason);
    }
    if (!saved) return 0;
    if (saved->kind != base::ErrorKind::ErrFileChanged) {
      return stopUpdate(err, *saved);
    }
    if (restarts == updateRestarts) {
      return stopUpdate(err,
                        base::plainError(args.curPath +
                                         " kept changing while it was updated; "
                                         "nothing was written"));
    }
  }
}

int runReportMode(const std::string& program, FileSystem& fs,
                  const arguments& args, const ReporterFactory& newReporter,
                  Diagnostics& diag) {
  auto reporter = newReporter(program, args.sentryDSN);
  if (!reporter) {
    diag.note(reporter.error());
    return 0;
  }
  if (*reporter == nullptr) return 0;
  FlushOnExit flush(**reporter);

  base::Status loadError;
  const std::vector<keyDif> difs = runCheckAndReport(fs, args, &loadError);
  if (loadError) diag.note(*loadError);
  if (!difs.empty()) (*reporter)->Messagef(reportFormat, reportText(difs));
  return 0;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, FileSystem& fs,
               const ReporterFactory& newReporter, std::ostream& err,
               std::ostream& out) {
  const std::string program =
      argv.empty() ? std::string("korv-php-opts") : programName(argv[0]);
  const std::vector<std::string> rest =
      argv.empty() ? std::vector<std::string>()
                   : std::vector<std::string>(argv.begin() + 1, argv.end());
  const parsedFlags flags = parseFlags(program, rest, err);
  switch (flags.outcome) {
    case FlagsOutcome::Run:
      break;
    case FlagsOutcome::Help:
      return 0;
    case FlagsOutcome::Version:
      out << versionText();
      return 0;
    case FlagsOutcome::Problem:
      return 2;
  }
  const arguments& args = flags.args;
  Diagnostics diag(err);
  if (args.isUpdate) return runUpdateMode(fs, args, diag, err, out);
  return runReportMode(program, fs, args, newReporter, diag);
}

}  // namespace opts
