#include "livefile/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/read_to_end.h"
#include "inidoc/file.h"
#include "inidoc/writer.h"

namespace livefile {
namespace {

using base::osError;

// The journal's first line; the format may change only with its number.
constexpr std::string_view journalMagic = "korv-php-opts journal 1\n";

// Each helper below gives 0 or the errno value of the failure.

// The whole file from its start, whatever was read from it before.
base::Result<base::Bytes> readFromStart(int fd, std::size_t size,
                                        const std::string& path) {
  off_t offset = 0;
  base::ReadAll all = base::readToEnd(
      [&](char* buffer, std::size_t room) {
        return base::readSome(fd, buffer, room, path, &offset);
      },
      size + 1);
  if (all.readError) return *all.readError;
  return std::move(all.content);
}

int reserve(int fd, std::size_t size) {
  // FALLOC_FL_KEEP_SIZE leaves the file's length alone: the old text stays
  // readable until the new one replaces it.
  while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) !=
         0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A short write is not the end: the rest goes on from where it stopped, and
// the call that cannot go on reports why.
int writeAllAt(int fd, std::string_view text, off_t offset = 0) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done,
                               offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int truncateTo(int fd, std::size_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int flushData(int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; }

// Sets the file to exactly text and flushes it. Truncating first keeps what
// another process appends meanwhile: it lands after the new text.
int overwrite(int fd, std::string_view text, const char*& operation) {
  operation = "truncate";
  if (int err = truncateTo(fd, text.size())) return err;
  operation = "write";
  if (int err = writeAllAt(fd, text)) return err;
  operation = "fsync";
  return flushData(fd);
}

// A pipe or a device takes the text as a stream; there is nothing to read
// back, reserve or truncate.
base::Status writeStream(int fd, const std::string& path,
                         std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path, errno);
    }
    if (n == 0) return osError("write", path, EIO);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the directory's entries (a created or removed journal, a new file)
// durable.
int flushDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// Mixes eight bytes at a time: enough to tell a torn journal from a whole
// one, and fast on the large files the journal may hold.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  const auto mix = [&](std::uint64_t word) {
    h ^= word;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    mix(word);
  }
  std::uint64_t last = 0;
  std::memcpy(&last, bytes.data() + i, bytes.size() - i);
  mix(last);
  return h;
}

}  // namespace

std::string JournalHeader(std::string_view previous) {
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx",
                static_cast<unsigned long long>(checksum(previous)));
  return std::string(journalMagic) + "length " +
         std::to_string(previous.size()) + "\nchecksum " + sum + "\n\n";
}

namespace {

// A journal that is complete and flushed, with its directory, before the
// caller touches the file; else the reason there is none. An existing
// journal is never replaced: it may hold the only whole copy of the file.
class Journal {
 public:
  Journal(std::string name, std::string directory)
      : path(std::move(name)), dir(std::move(directory)) {}

  base::Status create(std::string_view previous) {
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      isLeftOver = errno == EEXIST;
      return osError("create", path, errno);
    }
    isCreated = true;
    const std::string header = JournalHeader(previous);
    int err = writeAllAt(fd, header);
    if (err == 0)
      err = writeAllAt(fd, previous, static_cast<off_t>(header.size()));
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (err == 0) err = flushDirectory(dir);
    if (err != 0) {
      (void)remove();
      return osError("write", path, err);
    }
    return std::nullopt;
  }

  // Removes the journal. Should the removal not reach the disk, a power
  // cut brings the journal back and the next run restores the previous
  // bytes: an update undone, never a torn file. So only the unlink counts.
  int remove() {
    if (!isCreated) return 0;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    isCreated = false;
    (void)flushDirectory(dir);
    return 0;
  }

  bool exists() const { return isCreated; }
  // An earlier save left a journal that nobody has recovered yet.
  bool isLeftOverFound() const { return isLeftOver; }
  const std::string& name() const { return path; }

 private:
  const std::string path, dir;
  bool isCreated = false;
  bool isLeftOver = false;
};

// The parts of a file's status that a write by anyone changes. Not the
// change time: the save's own reservation of space moves it.
bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

base::Error fileChanged(const std::string& path) {
  base::Error error = base::plainError(
      path + " changed after it was read; nothing was written");
  error.kind = base::ErrorKind::ErrFileChanged;
  return error;
}

base::Status saveRegular(int fd, const std::string& path, std::string_view text,
                         bool isReadable, bool isCreated,
                         const SaveOptions& options, SaveNotes& notes) {
  struct stat read;
  if (::fstat(fd, &read) != 0) return osError("stat", path, errno);
  base::Bytes reread;
  std::string_view previous;
  if (isReadable && options.expected && options.expectedStatus &&
      base::isUntouchedSince(*options.expectedStatus, base::statusFrom(read))) {
    // The bytes the caller read are still the file's: reading them again
    // would only cost time and memory.
    previous = *options.expected;
  } else if (isReadable) {
    auto bytes =
        readFromStart(fd, static_cast<std::size_t>(read.st_size), path);
    if (!bytes) return bytes.error();
    reread = std::move(*bytes);
    if (::fstat(fd, &read) != 0) return osError("stat", path, errno);
    previous = reread;
  }
  // Nothing to change: the file keeps its bytes and its modification time,
  // so that timers and watchers see no change.
  if (isReadable && previous == text) {
    notes.isUnchanged = true;
    return std::nullopt;
  }
  if (options.expected && isReadable && previous != *options.expected) {
    return fileChanged(path);
  }
  if (!text.empty()) {
    // A full disk or quota is found here, before anything has changed. A
    // filesystem without reservations is written all the same; the restore
    // below covers it.
    const int err = reserve(fd, text.size());
    if (err == ENOSPC || err == EDQUOT) return osError("write", path, err);
    // The reservation moves the modification time; the length tells whether
    // someone wrote meanwhile.
    const off_t size = read.st_size;
    if (::fstat(fd, &read) != 0) return osError("stat", path, errno);
    if (options.expected && read.st_size != size) return fileChanged(path);
  }

  Journal journal(JournalPath(path), directoryOf(path));
  if (isReadable && !isCreated) {
    if (base::Status failed = journal.create(previous)) {
      // Saving past it would let its recovery undo this save later.
      if (journal.isLeftOverFound()) {
        return base::plainError(journal.name() +
                                " is left from a save that did not finish; "
                                "recover " +
                                path + " from it first");
      }
      notes.noJournalReason = failed->message;
    }
  }
  // Whoever changed the file while the journal was written wins: the
  // caller starts again from their bytes.
  struct stat now;
  if (options.expected && (::fstat(fd, &now) != 0 || !sameVersion(read, now))) {
    (void)journal.remove();
    return fileChanged(path);
  }

  const char* operation = "write";
  const int err = overwrite(fd, text, operation);
  if (err == 0) {
    if (isCreated) (void)flushDirectory(directoryOf(path));
    if (int removeErr = journal.remove()) {
      return base::plainError(
          osError("remove", journal.name(), removeErr).message +
          "; the next run restores the previous bytes of " + path + " from it");
    }
    return std::nullopt;
  }
  base::Error failure = osError(operation, path, err);
  if (!isReadable) return failure;
  const char* ignored = nullptr;
  if (overwrite(fd, previous, ignored) == 0) {
    (void)journal.remove();
    return failure;
  }
  if (journal.exists()) {
    failure.message +=
        "; the next run restores " + path + " from " + journal.name();
  }
  return failure;
}

}  // namespace

std::string JournalPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) +
         ".korv-journal";
}

std::optional<std::string_view> JournalContent(std::string_view journal) {
  if (!journal.starts_with(journalMagic)) return std::nullopt;
  const std::size_t end = journal.find("\n\n");
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t headerLength = end + 2;
  const std::string_view previous = journal.substr(headerLength);
  if (journal.substr(0, headerLength) != JournalHeader(previous)) {
    return std::nullopt;
  }
  return previous;
}

base::Status SaveText(const std::string& path, std::string_view text,
                      const SaveOptions& options, SaveNotes* notes) {
  SaveNotes ignoredNotes;
  SaveNotes& noted = notes != nullptr ? *notes : ignoredNotes;
  // A file made by this save is removed again when the save fails, so that
  // a failure leaves the path as it was. O_EXCL tells whether it was made
  // here; a dangling link still has its target created, as a plain create
  // would.
  bool isReadable = true;
  bool isCreated = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      isCreated = true;
    } else if (errno == EEXIST) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
  }
  if (fd < 0 && errno == EACCES) {
    // Writable but not readable: saved without a copy of the previous bytes,
    // so a failed write cannot be undone.
    isReadable = false;
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) return osError("open", path, errno);

  struct stat info;
  base::Status failed;
  if (::fstat(fd, &info) != 0) {
    failed = osError("stat", path, errno);
  } else if (!S_ISREG(info.st_mode)) {
    failed = writeStream(fd, path, text);
    if (::close(fd) != 0 && !failed) failed = osError("close", path, errno);
    return failed;
  } else {
    failed = saveRegular(fd, path, text, isReadable, isCreated, options, noted);
  }
  // After a successful flush a failing close loses nothing.
  ::close(fd);
  if (failed && isCreated) (void)::unlink(path.c_str());
  return failed;
}

base::Status SaveTo(const inidoc::File& file, const std::string& filename) {
  return SaveToIndent(file, filename, "");
}

base::Status SaveToIndent(const inidoc::File& file, const std::string& filename,
                          std::string_view indent) {
  auto text = inidoc::writeToBuffer(file, indent);
  if (!text) return text.error();
  return SaveText(filename, *text);
}

base::Result<bool> RecoverFromJournal(const std::string& path) {
  const std::string journalPath = JournalPath(path);
  const int jfd = ::open(journalPath.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (jfd < 0) {
    if (errno == ENOENT) return false;
    return osError("open", journalPath, errno);
  }
  struct stat info;
  if (::fstat(jfd, &info) != 0) {
    const int err = errno;
    ::close(jfd);
    return osError("stat", journalPath, err);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(jfd);
    return base::plainError(journalPath + ": not a regular file");
  }
  auto read =
      readFromStart(jfd, static_cast<std::size_t>(info.st_size), journalPath);
  ::close(jfd);
  if (!read) return read.error();
  const base::Bytes journal = std::move(*read);

  const std::string dir = directoryOf(path);
  const std::optional<std::string_view> previous = JournalContent(journal);
  if (previous) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return osError("open", path, errno);
    const char* operation = "write";
    const int err = overwrite(fd, *previous, operation);
    ::close(fd);
    if (err != 0) return osError(operation, path, err);
  }
  // A torn journal was cut short before the file was touched.
  if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT) {
    return osError("remove", journalPath, errno);
  }
  if (const int err = flushDirectory(dir)) return osError("fsync", dir, err);
  return previous.has_value();
}

}  // namespace livefile
