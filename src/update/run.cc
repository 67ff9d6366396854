#include "update/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "inidoc/writer.h"
#include "livefile/load.h"
#include "livefile/save.h"
#include "update/concurrent_load.h"
#include "update/diff.h"
#include "update/rules.h"

namespace update {

base::Result<std::unique_ptr<inidoc::File>> runUpdate(
    base::FileSystem& fs, const base::arguments& args) {
  std::vector<std::optional<LoadResult>> loaded =
      loadConcurrently(fs, {{args.oldPath, livefile::loadIni},
                            {args.curPath, livefile::loadLive},
                            {args.newPath, livefile::loadIni}});
  // Loads stop only after a failure, which thus comes first in order.
  for (std::optional<LoadResult>& result : loaded) {
    if (!*result) return result->error();
  }
  std::unique_ptr<inidoc::File>& oldDefaults = loaded[0]->value();
  std::unique_ptr<inidoc::File>& cur = loaded[1]->value();
  std::unique_ptr<inidoc::File>& newDefaults = loaded[2]->value();
  // An empty or truncated download of the new defaults would make the
  // removal rule drop every untouched key.
  if (args.isRemoveKeys && newDefaults->Section("").keyCount() == 0) {
    base::Error error = base::plainError(
        "the new defaults have no key in their default section; -remove-keys "
        "would remove every untouched key, so nothing is changed");
    error.path = args.newPath;
    return error;
  }

  // Removal first: it only touches keys that the new defaults lack, so the
  // carry-over that follows never sees a key it would have to restore.
  if (args.isRemoveKeys) checkAndRemoveKeys(*oldDefaults, *cur, *newDefaults);
  checkAndModifyKeys(*oldDefaults, *cur, *newDefaults);
  return std::move(cur);
}

namespace {

// Update mode stops with status 1 and one line that says why, for the log
// of the package script or timer that ran it.
int stopUpdate(base::Diagnostics& diag, const base::Error& error) {
  diag.say(error);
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

}  // namespace

int runUpdateMode(base::FileSystem& fs, const base::arguments& args,
                  base::Diagnostics& diag, std::ostream& out) {
  // The lock comes before the recovery, so that a recovery never writes
  // over another run's save in progress.
  LiveFileLock lock;
  if (base::Status locked = lock.acquire(args.curPath)) {
    return stopUpdate(diag, *locked);
  }
  // A dry run writes nothing, so it leaves a journal where it is: the live
  // file's load reads it instead.
  if (!args.isDryRun) {
    auto restored = livefile::RecoverFromJournal(args.curPath);
    if (!restored) return stopUpdate(diag, restored.error());
    if (*restored) {
      diag.note("restored " + args.curPath + " from " +
                livefile::JournalPath(args.curPath) +
                ", left by a save that did not finish");
    }
  }
  for (int restarts = 0;; ++restarts) {
    // Taken before the load reads the live file, so that the save can tell
    // whether the bytes the load read are still the file's.
    const std::optional<base::FileStatus> curStatus = fs.Stat(args.curPath);
    auto cur = runUpdate(fs, args);
    if (!cur) return stopUpdate(diag, cur.error());
    inidoc::Layout layout = inidoc::Layout::FromSwitches();
    layout.isAligned = args.isPrettyFormat;
    auto text = inidoc::writeToBuffer(**cur, "", layout);
    if (!text) return stopUpdate(diag, text.error());
    if (args.isDryRun) {
      auto current = fs.ReadFile(args.curPath);
      if (!current) return stopUpdate(diag, current.error());
      out << unifiedDiff(*current, *text, args.curPath,
                         args.curPath + " (updated)");
      out.flush();
      return 0;
    }
    livefile::SaveNotes notes;
    const base::Status saved = livefile::SaveText(
        args.curPath, *text,
        {.expected = livefile::loadedBytes(**cur), .expectedStatus = curStatus}, &notes);
    if (!notes.noJournalReason.empty()) {
      diag.note("saved " + args.curPath +
                " without a journal: " + notes.noJournalReason);
    }
    if (!saved) return 0;
    if (saved->kind != base::ErrorKind::ErrFileChanged) {
      return stopUpdate(diag, *saved);
    }
    if (restarts == updateRestarts) {
      return stopUpdate(diag,
                        base::plainError(args.curPath +
                                         " kept changing while it was updated; "
                                         "nothing was written"));
    }
  }
}

}  // namespace update
