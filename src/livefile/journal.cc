#include "livefile/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "livefile/io.h"
#include "livefile/private_file.h"

namespace livefile {
namespace {

// The first line; the format changes only with its number.
constexpr std::string_view journalMagic = "korv-php-opts journal 2\n";

// The lines before the block checksums are far shorter than this.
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

std::size_t blockCount(std::uint64_t length) {
  return static_cast<std::size_t>((length + journalBlockSize - 1) /
                                  journalBlockSize);
}

std::string_view blockOf(std::string_view text, std::size_t index) {
  return text.substr(index * journalBlockSize, journalBlockSize);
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

std::string journalHeader(FileIdentity file, std::string_view previous,
                          std::string_view next) {
  std::string header(journalMagic);
  header += "file " + std::to_string(file.device) + " " +
            std::to_string(file.inode) + "\n";
  header += "previous " + std::to_string(previous.size()) + " " +
            hex64(checksum(previous)) + "\n";
  header += "next " + std::to_string(next.size()) + " " +
            hex64(checksum(next)) + "\n";
  header += "blocks ";
  const std::size_t blocks = blockCount(next.size());
  header.reserve(header.size() + blocks * 16 + 2);
  for (std::size_t i = 0; i < blocks; ++i) {
    header += hex64(checksum(blockOf(next, i)));
  }
  header += "\n\n";
  return header;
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
  const std::uint64_t previousLength = *fields[2];
  const std::uint64_t nextLength = *fields[4];
  const std::size_t blocks = blockCount(nextLength);
  const std::uint64_t headerLength = at + 7 + 16 * std::uint64_t{blocks} + 2;
  if (size > headerLength + previousLength) {
    return foreign("it is longer than its header says");
  }
  if (size < headerLength) return torn();

  auto rest = readAt(fd.get(), static_cast<off_t>(at),
                     static_cast<std::size_t>(headerLength - at), displayPath);
  if (!rest) return rest.error();
  const std::string_view list = *rest;
  if (!list.starts_with("blocks ") || !list.ends_with("\n\n")) {
    return foreign("its header is not this tool's");
  }
  Journal journal;
  journal.nextBlocks.reserve(blocks);
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::optional<std::uint64_t> sum =
        parseHex64(list.substr(7 + 16 * i, 16));
    if (!sum) return foreign("its header is not this tool's");
    journal.nextBlocks.push_back(*sum);
  }
  if (size < headerLength + previousLength) return torn();

  auto previous = readAt(fd.get(), static_cast<off_t>(headerLength),
                         static_cast<std::size_t>(previousLength), displayPath);
  if (!previous) return previous.error();
  if (previous->size() != previousLength || checksum(*previous) != *fields[3]) {
    return torn();
  }
  journal.kind = Journal::Kind::Complete;
  journal.previous = std::move(*previous);
  journal.nextLength = nextLength;
  journal.nextChecksum = *fields[5];
  return journal;
}

LiveState classify(std::string_view live, const Journal& journal) {
  const std::string_view previous = journal.previous;
  if (live == previous) return LiveState::Previous;
  if (live.size() != journal.nextLength) return LiveState::Edited;
  if (checksum(live) == journal.nextChecksum) return LiveState::Next;
  // The rewrite truncates to the new length first, which leaves the previous
  // bytes or zeros, then writes the new text from the start a page at a time.
  for (std::size_t i = 0; i < journal.nextBlocks.size(); ++i) {
    const std::string_view block = blockOf(live, i);
    if (checksum(block) == journal.nextBlocks[i]) continue;
    const std::size_t start = i * journalBlockSize;
    for (std::size_t j = 0; j < block.size(); ++j) {
      const std::size_t at = start + j;
      if (block[j] == '\0') continue;
      if (at < previous.size() && block[j] == previous[at]) continue;
      return LiveState::Edited;
    }
  }
  return LiveState::Interrupted;
}

base::Status writeJournal(int directory, const std::string& fileName,
                          const std::string& displayPath,
                          std::string_view header, std::string_view previous) {
  const std::string name = journalName(fileName);
  base::UniqueFd fd(
      ::openat(directory, name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return base::osError("create", displayPath, errno);
  // The umask must not make it a journal the next run takes for another's.
  int err = ::fchmod(fd.get(), 0600) == 0 ? 0 : errno;
  const char* operation = "write";
  if (err == 0) err = writeAllAt(fd.get(), header);
  if (err == 0) {
    err = writeAllAt(fd.get(), previous, static_cast<off_t>(header.size()));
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
