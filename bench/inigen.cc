/*
 * Writes ini files whose bytes follow from a seed, a key count and a file kind, and compares two
 * files. writeIni lets a Generator walk the key indexes in order; each key draws its text from its
 * own index and appends it to a Writer, which sends full buffers to the descriptor. The kinds
 * share these draws and differ in which keys they hold, which version of a value they take and how
 * the delimiter is spelled, so the expected results come from the same rules as the inputs. A
 * write error stays in the Writer and is looked at after the last flush.
 */
#include "inigen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace bench {
namespace {

constexpr std::size_t sectionCount = 4;

// splitmix64's finaliser: every key draws its text from its own index, so a
// key reads the same in all five files whatever comes before it.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t draw(std::uint64_t seed, std::uint64_t stream,
                   std::uint64_t index) {
  // Index, stream and seed are mixed in one after another, so neighbouring keys, or two streams of
  // one key, give unrelated bits.
  return mix(seed ^ mix(stream * 0x100000001b3ULL ^ mix(index)));
}

// Picked with four bits of a draw (& 15), so both tables must keep 16 entries. Another word or
// order changes the generated bytes, and dataVersion in korv_bench.cc must then go up.
const char* const prefixes[16] = {"session", "opcache", "mbstring", "pdo_mysql",
                                  "apcu",    "date",    "mail",     "soap",
                                  "zend",    "xdebug",  "intl",     "curl",
                                  "pcre",    "phar",    "sqlite3",  "redis"};
const char* const words[16] = {
    "max_lifetime", "cache_size", "enable",  "save_path", "timeout", "buffer",
    "limit",        "mode",       "handler", "strict",    "level",   "interval",
    "memory",       "workers",    "prefix",  "gc_divisor"};

// Streams of draw(): one per thing a key decides, so they stay independent.
enum Stream : std::uint64_t {
  NameStream = 1,
  ValueStream,
  EditStream,
  AddedStream,
  CommentStream,
  SectionStream,
};

// Default-section keys fall in 20 buckets of 5 %. The administrator edited
// buckets 3 and 13; the new defaults change 5 and 13 (so 13 keeps the
// administrator's value), drop 7 and add a key after each key of bucket 11.
bool isEdited(std::size_t i) { return i % 20 == 3 || i % 20 == 13; }
bool isChanged(std::size_t i) { return i % 20 == 5 || i % 20 == 13; }
bool isDropped(std::size_t i) { return i % 20 == 7; }
// In each full run of 20 keys one is dropped and one added, so the count holds: 9600 default keys
// lose 480 and gain 480. With 48 keys, 7, 27 and 47 go but only 11 and 31 bring a new one.
bool hasAddedAfter(std::size_t i) { return i % 20 == 11; }

// digits hexadecimal digits drawn from bits, 16 per round of mixing.
void appendHex(std::string& out, std::uint64_t bits, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int d = 0; d < digits; ++d) {
    if (d % 16 == 0) bits = mix(bits);
    out += hex[(bits >> (4 * (d % 16))) & 15];
  }
}

// A value as the file spells it. The writer spells it alike: a value read
// from double quotes is written in them again.
void appendValue(std::string& out, std::uint64_t h) {
  const char* w1 = words[(h >> 8) & 15];
  const char* w2 = words[(h >> 12) & 15];
  // The low three bits choose the kind, so plain numbers, with two of the eight cases, are twice
  // as common as each other kind. The words and numbers come from higher bits and do not depend on
  // that choice.
  switch (h & 7) {
    case 0:
    case 1:
      out += std::to_string((h >> 20) % 10000000);
      break;
    case 2:
      out += (h >> 20) & 1 ? "On" : "Off";
      break;
    case 3:
      out += "/var/lib/php/";
      out += w1;
      out += '/';
      out += w2;
      out += '/';
      appendHex(out, h >> 20, 6);
      break;
    case 4:
      out += '"';
      out += w1;
      out += ' ';
      out += w2;
      out += '"';
      break;
    case 5:
      out += std::to_string((h >> 20) % 512 + 1);
      out += 'M';
      break;
    case 6:
      appendHex(out, h >> 20, 24);
      break;
    default:
      out += w1;
      out += ',';
      out += w2;
      out += ',';
      out += words[(h >> 16) & 15];
      out += ',';
      out += words[(h >> 24) & 15];
      break;
  }
}

class Writer {
 public:
  explicit Writer(int descriptor) : fd(descriptor) {
    buffer.reserve(capacity + 4096);
  }

  std::string& text() { return buffer; }
  void lineDone() {
    if (buffer.size() >= capacity) flush();
  }
  // Once a write has failed, later text is thrown away: the loop is skipped but the buffer still
  // cleared, so memory stays bounded while the Generator runs on unaware.
  void flush() {
    std::size_t done = 0;
    while (!failed && done < buffer.size()) {
      ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    buffer.clear();
  }
  int failed = 0;

 private:
  static constexpr std::size_t capacity = 1 << 20;
  int fd;
  std::string buffer;
};

class Generator {
 public:
  Generator(const TrioShape& shape, IniKind role, Writer& writer)
      : seed(shape.seed), keys(shape.keys), kind(role), out(writer) {}

  void run() {
    // One key in 25 goes to the sections: 10000 keys give 400, or 100 each. 50 keys give 2, where
    // 2 / 4 is 0, so the first three sections are empty and the last takes both. Below 25 keys
    // there are none.
    std::size_t inSections = keys / 25;
    std::size_t inDefault = keys - inSections;
    for (std::size_t i = 0; i < inDefault; ++i) defaultKey(i);
    if (kind == IniKind::LiveUpdated)
      for (std::size_t i = 0; i < inDefault; ++i)
        if (hasAddedAfter(i)) addedKey(i);
    if (inSections == 0) return;
    std::size_t first = inDefault;
    for (std::size_t s = 0; s < sectionCount; ++s) {
      std::size_t count = inSections / sectionCount;
      if (s + 1 == sectionCount) count = inSections - s * count;
      // One empty line ends every section but the last, in both forms.
      out.text() += "\n[pool.";
      out.text() += std::to_string(s);
      out.text() += "]\n";
      for (std::size_t i = first; i < first + count; ++i) sectionKey(i);
      first += count;
    }
  }

 private:
  bool compact() const {
    return kind == IniKind::LiveWritten || kind == IniKind::LiveUpdated;
  }

  void comment(std::size_t i) {
    std::uint64_t h = draw(seed, CommentStream, i);
    if (h % 20 != 0) return;
    out.text() += "; ";
    out.text() += words[(h >> 8) & 15];
    out.text() += " setting of ";
    out.text() += prefixes[(h >> 12) & 15];
    out.text() += '\n';
  }

  void name(std::string_view tag, std::size_t i, std::uint64_t h) {
    out.text() += prefixes[h & 15];
    out.text() += '.';
    out.text() += tag;
    out.text() += words[(h >> 4) & 15];
    out.text() += '_';
    out.text() += words[(h >> 8) & 15];
    out.text() += '_';
    out.text() += std::to_string(i);
  }

  void delimiter() { out.text() += compact() ? "=" : " = "; }

  void defaultKey(std::size_t i) {
    bool present = true;
    int version = 0;  // 0 shipped, 1 edited, 2 new default
    switch (kind) {
      case IniKind::OldDefaults:
        break;
      case IniKind::Live:
      case IniKind::LiveWritten:
        version = isEdited(i) ? 1 : 0;
        break;
      case IniKind::NewDefaults:
        present = !isDropped(i);
        version = isChanged(i) ? 2 : 0;
        break;
      case IniKind::LiveUpdated:
        // Every dropped key still has its old default, so it is removed.
        present = !isDropped(i);
        // Edited is asked before changed, so key 13, which is both, keeps its edit, while key 5
        // takes the new default.
        version = isEdited(i) ? 1 : isChanged(i) ? 2 : 0;
        break;
    }
    if (present) {
      comment(i);
      name("", i, draw(seed, NameStream, i));
      delimiter();
      if (version == 1) {
        // Never equal to a shipped value, so the edit always counts.
        out.text() += "edited-";
        appendHex(out.text(), draw(seed, EditStream, i), 8);
      } else {
        // Each index has three slots in the value stream: key 5 ships with draw 15 and its new
        // default is draw 17. The section keys use the same i * 3.
        appendValue(out.text(), draw(seed, ValueStream, i * 3 + version));
      }
      out.text() += '\n';
      out.lineDone();
    }
    if (kind == IniKind::NewDefaults && hasAddedAfter(i)) addedKey(i);
  }

  // A key only the new defaults have; the update appends these, without
  // comment, in the new defaults' order.
  void addedKey(std::size_t i) {
    name("new_", i, draw(seed, AddedStream, i));
    delimiter();
    // Only keys with i % 20 == 11 come here, so i + 1 is never the name draw of another added key:
    // 11 uses 11 and 12, the next, 31, uses 31 and 32.
    appendValue(out.text(), draw(seed, AddedStream, i + 1));
    out.text() += '\n';
    out.lineDone();
  }

  void sectionKey(std::size_t i) {
    comment(i);
    name("", i, draw(seed, SectionStream, i));
    delimiter();
    appendValue(out.text(), draw(seed, ValueStream, i * 3));
    out.text() += '\n';
    out.lineDone();
  }

  const std::uint64_t seed;
  const std::size_t keys;
  const IniKind kind;
  Writer& out;
};

std::string errnoText(const std::string& what, const std::string& path,
                      int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

base::Status writeIni(const std::string& path, const TrioShape& shape,
                      IniKind kind) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::plainError(errnoText("create", tmp, errno));
  Writer out(fd);
  Generator(shape, kind, out).run();
  out.flush();
  // Read only after the last flush, which may be the one that fails. close can still report an
  // error, but the first one wins.
  int err = out.failed;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return base::plainError(errnoText("write", tmp, err));
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0)
    return base::plainError(errnoText("rename", tmp, errno));
  return std::nullopt;
}

std::optional<std::string> compareFiles(const std::string& a,
                                        const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0) return errnoText("open", a, errno);
  int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    ::close(fa);
    return errnoText("open", b, errno);
  }
  // Reads exactly n bytes unless the file ends first.
  auto fill = [](int fd, char* p, std::size_t n) -> ssize_t {
    std::size_t got = 0;
    // A read may give less than asked before the end; without the loop the two chunks could cover
    // different lengths and equal files seem to differ.
    while (got < n) {
      ssize_t r = ::read(fd, p + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
  };
  constexpr std::size_t chunk = 1 << 16;
  std::string bufA(chunk, '\0'), bufB(chunk, '\0');
  std::size_t line = 1;
  std::optional<std::string> result;
  for (;;) {
    ssize_t na = fill(fa, bufA.data(), chunk);
    ssize_t nb = fill(fb, bufB.data(), chunk);
    if (na < 0 || nb < 0) {
      result = "read error";
      break;
    }
    std::size_t common = static_cast<std::size_t>(na < nb ? na : nb);
    std::size_t at = 0;
    while (at < common && bufA[at] == bufB[at]) {
      if (bufA[at] == '\n') ++line;
      ++at;
    }
    if (at < common) {
      result = "line " + std::to_string(line) + " differs";
      break;
    }
    // With files of 70000 and 65536 bytes and equal starts, the first round matches 65536 bytes
    // and the second reads 4464 against 0: the second file ends early.
    if (na != nb) {
      result = std::string(na < nb ? "first" : "second") +
               " file ends early, at line " + std::to_string(line);
      break;
    }
    if (na == 0) break;
  }
  ::close(fa);
  ::close(fb);
  return result;
}

}  // namespace bench
