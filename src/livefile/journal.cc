#include "livefile/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "livefile/io.h"
#include "livefile/private_file.h"

namespace livefile {
namespace {

// The first line; the format changes only with its number.
constexpr std::string_view journalMagic = "korv-php-opts journal 2\n";

// The header is far shorter than this.
constexpr std::size_t fixedHeaderRoom = 512;

std::string hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(value));
  return text;
}

std::optional<std::uint64_t> parseHex64(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

Journal foreign(std::string reason) {
  Journal journal;
  journal.kind = Journal::Kind::Foreign;
  journal.reason = std::move(reason);
  return journal;
}

Journal torn() {
  Journal journal;
  journal.kind = Journal::Kind::Torn;
  return journal;
}

// Reads "WORD A B\n" at the start of text into its two fields; gives the
// length of the line, 0 when text ends before the line does, and nothing
// when the line is not of that form.
struct Line {
  std::size_t length = 0;  // 0: the line is cut off
  std::string_view first, second;
};
std::optional<Line> readLine(std::string_view text, std::string_view word) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    // A torn header still reads as the start of one.
    const std::string prefix = std::string(word) + " ";
    if (text.size() < prefix.size() && !prefix.starts_with(text)) {
      return std::nullopt;
    }
    if (text.size() >= prefix.size() && !text.starts_with(prefix)) {
      return std::nullopt;
    }
    return Line{};
  }
  std::string_view line = text.substr(0, end);
  if (!line.starts_with(word) || line.size() <= word.size() ||
      line[word.size()] != ' ') {
    return std::nullopt;
  }
  line.remove_prefix(word.size() + 1);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return Line{end + 1, line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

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

std::string journalName(std::string_view fileName) {
  return "." + std::string(fileName) + ".korv-journal";
}

namespace {

std::string headerOf(FileIdentity file, std::size_t previousSize,
                     std::uint64_t previousSum, std::size_t nextSize,
                     std::uint64_t nextSum) {
  std::string header(journalMagic);
  header += "file " + std::to_string(file.device) + " " +
            std::to_string(file.inode) + "\n";
  header += "previous " + std::to_string(previousSize) + " " +
            hex64(previousSum) + "\n";
  header += "next " + std::to_string(nextSize) + " " + hex64(nextSum) + "\n\n";
  return header;
}

// Texts this large in all are summed and written two at a time, one on a
// thread of its own: for a million-key file (100 MB of journal) that took
// the journal from about 80 ms to about 45 ms. The header still goes first,
// so a journal cut short reads as torn, as it did.
constexpr std::size_t twoAtATimeSize = 4 * 1024 * 1024;

// Runs first on a thread of its own and second here, both at once, when
// isTwo; else one after the other.
template <class First, class Second>
void bothOf(bool isTwo, First first, Second second) {
  if (!isTwo) {
    first();
    second();
    return;
  }
  std::optional<std::jthread> other;
  try {
    other.emplace(first);
  } catch (const std::system_error&) {
    first();  // no thread to be had: one after the other after all
  }
  second();
}

}  // namespace

std::string journalHeader(FileIdentity file, std::string_view previous,
                          std::string_view next) {
  return headerOf(file, previous.size(), checksum(previous), next.size(),
                  checksum(next));
}

base::Result<Journal> readJournal(int directory, const std::string& fileName,
                                  const std::string& displayPath,
                                  FileIdentity file) {
  const std::string name = journalName(fileName);
  base::UniqueFd fd(
      ::openat(directory, name.c_str(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return Journal{};
    if (errno == ELOOP) return foreign("a symbolic link");
    // A FIFO or device is refused before it could be opened; anything else
    // that cannot be opened is not for this run to judge.
    if (errno == ENXIO || errno == EACCES) return foreign("cannot be opened");
    return base::osError("open", displayPath, errno);
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    return base::osError("stat", displayPath, errno);
  }
  if (std::string why = whyNotPrivate(info); !why.empty()) {
    return foreign(std::move(why));
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);

  auto start = readAt(fd.get(), 0, fixedHeaderRoom, displayPath);
  if (!start) return start.error();
  std::string_view text = *start;
  const bool isWhole = text.size() == size;
  const auto cutOff = [&]() -> Journal {
    return isWhole ? torn() : foreign("its header is not this tool's");
  };
  if (!text.starts_with(journalMagic)) {
    if (text.size() < journalMagic.size() && journalMagic.starts_with(text)) {
      return torn();
    }
    return foreign("its header is not this tool's");
  }
  std::size_t at = journalMagic.size();
  std::optional<std::uint64_t> fields[6];
  const char* const words[] = {"file", "previous", "next"};
  for (int i = 0; i < 3; ++i) {
    const std::optional<Line> line = readLine(text.substr(at), words[i]);
    if (!line) return foreign("its header is not this tool's");
    if (line->length == 0) return cutOff();
    if (i == 0) {
      fields[0] = base::parseInteger<std::uint64_t>(line->first);
      fields[1] = base::parseInteger<std::uint64_t>(line->second);
    } else {
      fields[2 * i] = base::parseInteger<std::uint64_t>(line->first);
      fields[2 * i + 1] = parseHex64(line->second);
    }
    if (!fields[2 * i] || !fields[2 * i + 1]) {
      return foreign("its header is not this tool's");
    }
    at += line->length;
    if (i == 0 && (*fields[0] != file.device || *fields[1] != file.inode)) {
      return foreign("it names another file (device " +
                     std::to_string(*fields[0]) + ", inode " +
                     std::to_string(*fields[1]) + ")");
    }
  }
  // The empty line that ends the header.
  if (at == text.size()) return cutOff();
  if (text[at] != '\n') return foreign("its header is not this tool's");
  const std::uint64_t headerLength = at + 1;
  const std::uint64_t previousLength = *fields[2];
  const std::uint64_t nextLength = *fields[4];
  const std::uint64_t wholeLength = headerLength + previousLength + nextLength;
  if (size > wholeLength) return foreign("it is longer than its header says");
  if (size < wholeLength) return torn();

  auto texts = readAt(fd.get(), static_cast<off_t>(headerLength),
                      static_cast<std::size_t>(previousLength + nextLength),
                      displayPath);
  if (!texts) return texts.error();
  Journal journal;
  journal.bytes = std::move(*texts);
  journal.previousLength = static_cast<std::size_t>(previousLength);
  if (journal.bytes.size() != previousLength + nextLength ||
      checksum(journal.previous()) != *fields[3] ||
      checksum(journal.next()) != *fields[5]) {
    return torn();
  }
  journal.kind = Journal::Kind::Complete;
  return journal;
}

LiveState classify(std::string_view live, const Journal& journal) {
  const std::string_view previous = journal.previous();
  const std::string_view next = journal.next();
  if (live == previous) return LiveState::Previous;
  if (live == next) return LiveState::Next;
  // A rewrite truncates to the new length and writes the new text from the
  // start; a restore truncates to the previous length and writes those
  // bytes back. Cut short anywhere, on a page or a byte, they leave each
  // byte one of the two texts' at its place, or a zero where the file grew.
  if (live.size() != previous.size() && live.size() != next.size()) {
    return LiveState::Edited;
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    const char c = live[i];
    if (c == '\0') continue;
    if (i < previous.size() && c == previous[i]) continue;
    if (i < next.size() && c == next[i]) continue;
    return LiveState::Edited;
  }
  return LiveState::Interrupted;
}

base::Status writeJournal(int directory, const std::string& fileName,
                          const std::string& displayPath, FileIdentity file,
                          std::string_view previous, std::string_view next) {
  const std::string name = journalName(fileName);
  base::UniqueFd fd(
      ::openat(directory, name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return base::osError("create", displayPath, errno);
  // The umask must not make it a journal the next run takes for another's.
  int err = ::fchmod(fd.get(), 0600) == 0 ? 0 : errno;
  const char* operation = "write";
  const bool isTwo = previous.size() + next.size() >= twoAtATimeSize;
  std::uint64_t previousSum = 0, nextSum = 0;
  bothOf(
      isTwo, [&] { previousSum = checksum(previous); },
      [&] { nextSum = checksum(next); });
  const std::string header =
      headerOf(file, previous.size(), previousSum, next.size(), nextSum);
  if (err == 0) err = writeAllAt(fd.get(), header, 0);
  if (err == 0) {
    const auto at = static_cast<off_t>(header.size());
    int previousErr = 0, nextErr = 0;
    bothOf(
        isTwo, [&] { previousErr = writeAllAt(fd.get(), previous, at); },
        [&] {
          nextErr = writeAllAt(fd.get(), next,
                               at + static_cast<off_t>(previous.size()));
        });
    err = previousErr != 0 ? previousErr : nextErr;
  }
  if (err == 0 && ::fsync(fd.get()) != 0) {
    err = errno;
    operation = "fsync";
  }
  fd.reset();
  if (err == 0) {
    err = flushDirectory(directory);
    operation = "fsync the directory of";
  }
  if (err == 0) return std::nullopt;
  base::Error failure = base::osError(operation, displayPath, err);
  if (const int removeErr = removeJournal(directory, fileName)) {
    failure.message += "; it could not be removed either (" +
                       std::string(std::strerror(removeErr)) +
                       "): the next run removes it";
  }
  return failure;
}

int removeJournal(int directory, const std::string& fileName) {
  const std::string name = journalName(fileName);
  if (::unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
    return errno;
  }
  // Should the removal not reach the disk, a power cut brings the journal
  // back, and the next run finds the file holding the previous or the new
  // text and removes it again: only the unlink counts.
  (void)flushDirectory(directory);
  return 0;
}

}  // namespace livefile
