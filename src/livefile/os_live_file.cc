#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file_status.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "livefile/io.h"
#include "livefile/journal.h"
#include "livefile/live_file.h"
#include "livefile/lock.h"
#include "livefile/trusted_path.h"

namespace livefile {
namespace {

std::string joinPath(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

// The parts of a file's status that a write by anyone changes. Not the
// change time: the save's own reservation of space moves it.
bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The live file, its directory and the names beside it, as one run holds
// them.
struct Place {
  std::string path;  // as given, for the messages about the file
  TrustedPath trusted;
  std::string journalPath;  // for the messages about the journal
  FileIdentity identity;
  // As the open's check of the file saw it; a recovery may have changed it
  // since, which only matters to how the file is read.
  std::uint64_t sizeAtOpen = 0;
};

class OsLiveFile : public LiveFile {
 public:
  OsLiveFile(Place where, base::UniqueFd descriptor, bool writable,
             LockFile held, Purpose why, base::Diagnostics& diagnostics)
      : place(std::move(where)),
        fd(std::move(descriptor)),
        isWritable(writable),
        lock(std::move(held)),
        purpose(why),
        diag(diagnostics) {}

  base::Result<Content> Read() override {
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
      return base::osError("stat", place.path, errno);
    }
    readStatus = base::statusFrom(info);
    auto bytes = readFromStart(fd.get(), place.path);
    if (!bytes) return bytes.error();
    Content content{std::move(*bytes), std::nullopt};
    if (purpose == Purpose::Read) {
      // The live file is read before the journal, so that a save that ends
      // in between cannot leave a journal that the file no longer matches.
      auto journal =
          readJournal(place.trusted.directory.get(), place.trusted.name,
                      place.journalPath, place.identity);
      if (!journal) {
        diag.note(journal.error());
      } else if (journal->kind == Journal::Kind::Foreign) {
        diag.note(place.journalPath + ": ignored, not this tool's journal (" +
                  journal->reason + ")");
      } else if (journal->kind == Journal::Kind::Complete &&
                 classify(content.bytes, *journal) == LiveState::Interrupted) {
        content.onDisk = std::move(content.bytes);
        content.bytes = base::Bytes(journal->previous());
      }
    }
    return content;
  }

  std::optional<std::uint64_t> Size() override { return place.sizeAtOpen; }

  base::Result<SaveOutcome> Save(std::string_view text,
                                 std::string_view expected) override {
    struct stat read;
    if (::fstat(fd.get(), &read) != 0) {
      return base::osError("stat", place.path, errno);
    }
    base::Bytes reread;
    std::string_view previous = expected;
    if (!readStatus ||
        !base::isUntouchedSince(*readStatus, base::statusFrom(read))) {
      auto bytes = readFromStart(fd.get(), place.path);
      if (!bytes) return bytes.error();
      reread = std::move(*bytes);
      if (reread != expected) return SaveOutcome::Changed;
      if (::fstat(fd.get(), &read) != 0) {
        return base::osError("stat", place.path, errno);
      }
      previous = reread;
    }
    // Nothing to change: the file keeps its bytes and its modification
    // time, so that timers and watchers see no change.
    if (previous == text) {
      return isStillAtPath() ? SaveOutcome::Unchanged : SaveOutcome::Changed;
    }
    if (!isWritable) return base::osError("open", place.path, EACCES);

    // A full disk or quota shows here, before anything has changed. A
    // filesystem without reservations is written all the same; the restore
    // below covers it.
    const int reserveErr = reserve(fd.get(), text.size());
    if (reserveErr == ENOSPC || reserveErr == EDQUOT) {
      return base::osError("write", place.path, reserveErr);
    }
    const off_t size = read.st_size;
    if (::fstat(fd.get(), &read) != 0) {
      return base::osError("stat", place.path, errno);
    }
    if (read.st_size != size) return SaveOutcome::Changed;

    const int directory = place.trusted.directory.get();
    if (base::Status failed =
            writeJournal(directory, place.trusted.name, place.journalPath,
                         place.identity, previous, text)) {
      failed->message += "; every save needs its journal, so " + place.path +
                         " was not changed";
      return *failed;
    }
    // Whoever changed the file while the journal was written wins: the
    // update starts again from their bytes.
    struct stat now;
    if (::fstat(fd.get(), &now) != 0 || !sameVersion(read, now)) {
      if (base::Status kept = removeJournalOrSay()) return *kept;
      return SaveOutcome::Changed;
    }

    const char* operation = "write";
    if (const int err = overwrite(fd.get(), text, operation)) {
      return restore(base::osError(operation, place.path, err), previous);
    }
    // The new text is in place: a journal that stays is said, and the next
    // update, finding the new text, removes it.
    if (const int err = removeJournal(directory, place.trusted.name)) {
      diag.say(place.path + " is updated, but its journal " +
               place.journalPath + " could not be removed (" +
               std::strerror(err) + "); the next update removes it");
    }
    // A rename that put another file under the path meanwhile would leave
    // the update in a file nobody reads any more.
    return isStillAtPath() ? SaveOutcome::Written : SaveOutcome::Changed;
  }

 private:
  // After a failed rewrite: the previous bytes go back, and the journal
  // stays only when they could not.
  base::Error restore(base::Error failure, std::string_view previous) {
    const char* ignored = nullptr;
    if (overwrite(fd.get(), previous, ignored) != 0) {
      failure.message += "; the next run restores " + place.path + " from " +
                         place.journalPath;
      return failure;
    }
    if (const int err =
            removeJournal(place.trusted.directory.get(), place.trusted.name)) {
      failure.message += "; " + place.path + " holds its previous bytes, but " +
                         place.journalPath + " could not be removed (" +
                         std::strerror(err) + "): remove it";
    }
    return failure;
  }

  base::Status removeJournalOrSay() {
    if (const int err =
            removeJournal(place.trusted.directory.get(), place.trusted.name)) {
      return base::plainError(place.path + " was not changed, but " +
                              place.journalPath + " could not be removed (" +
                              std::strerror(err) + "); remove it");
    }
    return std::nullopt;
  }

  bool isStillAtPath() const {
    auto now = resolveTrusted(place.path);
    if (!now) return false;
    struct stat info;
    if (::fstatat(now->directory.get(), now->name.c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    return static_cast<std::uint64_t>(info.st_dev) == place.identity.device &&
           static_cast<std::uint64_t>(info.st_ino) == place.identity.inode;
  }

  const Place place;
  const base::UniqueFd fd;
  const bool isWritable;
  const LockFile lock;
  const Purpose purpose;
  base::Diagnostics& diag;
  std::optional<base::FileStatus> readStatus;
};

// Deals with what an interrupted save left beside the file before anything
// reads it, under the exclusive lock.
base::Status recover(const Place& place, int fd, bool isWritable,
                     base::Diagnostics& diag) {
  const int directory = place.trusted.directory.get();
  const std::string& name = place.trusted.name;
  auto journal =
      readJournal(directory, name, place.journalPath, place.identity);
  if (!journal) return journal.error();
  switch (journal->kind) {
    case Journal::Kind::None:
      return std::nullopt;
    case Journal::Kind::Foreign:
      return base::plainError(
          place.journalPath + ": not a journal this tool wrote (" +
          journal->reason + "); nothing was restored or removed: remove it " +
          "once " + place.path + " is as it should be");
    case Journal::Kind::Torn:
    case Journal::Kind::Complete:
      break;
  }
  if (journal->kind == Journal::Kind::Complete) {
    auto live = readFromStart(fd, place.path);
    if (!live) return live.error();
    switch (classify(*live, *journal)) {
      case LiveState::Previous:
      case LiveState::Next:
        break;
      case LiveState::Edited:
        return base::plainError(
            place.journalPath + " was left by an interrupted save of " +
            place.path + ", which has changed since; compare the two, then " +
            "remove " + place.journalPath);
      case LiveState::Interrupted: {
        if (!isWritable) return base::osError("open", place.path, EACCES);
        const char* operation = "write";
        if (const int err = overwrite(fd, journal->previous(), operation)) {
          base::Error failure = base::osError(operation, place.path, err);
          failure.message +=
              "; the next run restores it from " + place.journalPath;
          return failure;
        }
        diag.say("restored " + place.path +
                 " from its journal, left by an interrupted save");
        break;
      }
    }
  }
  if (const int err = removeJournal(directory, name)) {
    return base::osError("remove", place.journalPath, err);
  }
  return std::nullopt;
}

class OsLiveFiles : public LiveFiles {
 public:
  base::Result<std::unique_ptr<LiveFile>> Open(
      const std::string& path, Purpose purpose,
      base::Diagnostics& diag) override {
    auto trusted = resolveTrusted(path);
    if (!trusted) return trusted.error();
    Place place;
    place.path = path;
    place.trusted = std::move(*trusted);
    place.journalPath =
        joinPath(place.trusted.directoryPath, journalName(place.trusted.name));
    const int directory = place.trusted.directory.get();

    const bool isUpdate = purpose == Purpose::Update;
    const std::string lockPath =
        joinPath(place.trusted.directoryPath, lockName(place.trusted.name));
    auto lock = takeLock(directory, place.trusted.name, lockPath, isUpdate,
                         isUpdate ? exclusiveLockTimeout : sharedLockTimeout);
    LockFile held;
    if (lock) {
      held = std::move(*lock);
    } else if (isUpdate) {
      return lock.error();
    } else {
      diag.note(lock.error().message + "; read without the lock");
    }

    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const char* name = place.trusted.name.c_str();
    bool isWritable = isUpdate;
    base::UniqueFd fd(
        ::openat(directory, name, (isUpdate ? O_RDWR : O_RDONLY) | flags));
    if (!fd.valid() && isUpdate &&
        (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
      // Readable only: an update that changes nothing still succeeds.
      isWritable = false;
      fd.reset(::openat(directory, name, O_RDONLY | flags));
    }
    if (!fd.valid()) {
      if (errno == EISDIR) return base::notRegularError(path);
      return base::osError("open", path, errno);
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
      return base::osError("stat", path, errno);
    }
    if (!S_ISREG(info.st_mode)) return base::notRegularError(path);
    place.identity = {static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
    place.sizeAtOpen = static_cast<std::uint64_t>(info.st_size);

    if (isUpdate) {
      if (base::Status failed = recover(place, fd.get(), isWritable, diag)) {
        return *failed;
      }
    }
    return std::unique_ptr<LiveFile>(
        new OsLiveFile(std::move(place), std::move(fd), isWritable,
                       std::move(held), purpose, diag));
  }
};

}  // namespace

LiveFiles& osLiveFiles() {
  static LiveFiles* files = new OsLiveFiles;  // never destroyed
  return *files;
}

}  // namespace livefile
