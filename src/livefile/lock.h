#ifndef OPTS_LIVEFILE_LOCK_H_
#define OPTS_LIVEFILE_LOCK_H_

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace livefile {

// Runs that rewrite one live file take turns through an flock on a lock file
// beside it, which only a writer of the directory can make:
//   "module.ini" has the lock file ".module.ini.korv-lock".
// It stays in place between runs, so that no two runs ever lock different
// files of the same name. Readers of the live file cannot hold it.
std::string lockName(std::string_view fileName);

// A held lock; destroying it releases it.
class LockFile {
 public:
  LockFile() = default;
  explicit LockFile(base::UniqueFd held) : fd(std::move(held)) {}
  bool isHeld() const { return fd.valid(); }

 private:
  base::UniqueFd fd;
};

// How long a writer waits for another: an update takes seconds at most, so a
// lock held longer belongs to a process that hangs.
inline constexpr std::chrono::seconds exclusiveLockTimeout{60};
// How long a reader waits before it reads all the same.
inline constexpr std::chrono::seconds sharedLockTimeout{10};

// Takes the lock of fileName in the directory: exclusive, creating the lock
// file when missing, or shared, which takes no lock where there is no lock
// file yet; waiting at most the timeout. The lock file must be a regular file
// owned by the effective user with one link and mode 0600; anything else under
// its name is refused ("PATH: not this tool's lock file: REASON; remove it"). A
// filesystem without locks, or a directory where the lock file cannot be
// made (read-only, not writable by the user), gives an unheld lock and no
// error: nothing can be saved there either.
base::Result<LockFile> takeLock(int directory, const std::string& fileName,
                                const std::string& displayPath,
                                bool isExclusive,
                                std::chrono::milliseconds timeout);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_LOCK_H_
