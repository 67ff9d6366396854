/*
 * Reads a file or a stream whole into memory for the parser. An error is returned outright only
 * when there is nothing to read from; a failure during reading travels inside the ReadAll, next to
 * the bytes. Reading uses up an owned stream, so a second read of the same source fails.
 */
#include "inidoc/sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "base/os_error.h"

namespace inidoc {

bool namesSomething(const DataSource& source) {
  const auto* stream = std::get_if<SourceReadCloser>(&source);
  // The in-memory and file kinds give a null pointer here and pass, even with no bytes or an empty
  // path.
  return stream == nullptr || stream->stream != nullptr || stream->owned;
}

base::Result<base::ReadAll> readWhole(const SourceFile& source) {
  const std::string& path = source.path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::osError("open", path, errno);
  base::ReadAll read = base::readToEnd(
      [&](char* buffer, std::size_t room) {
        return base::readSome(fd, buffer, room, path);
      },
      base::initialReadSize(fd));
  ::close(fd);
  return read;
}

namespace {

// Only what the buffer already holds is taken in one go, so the bytes
// before a failure are kept.
base::ReadAll readStream(std::istream& in) {
  using traits = std::streambuf::traits_type;
  base::ReadAll out;
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return out;
  constexpr std::streamsize chunk = 64 * 1024;
  try {
    for (;;) {
      std::streamsize available = buffer->in_avail();
      if (available < 0) break;
      if (available == 0) {
        // Peeking makes the buffer refill without consuming anything, so the next in_avail can
        // count the fresh bytes.
        if (traits::eq_int_type(buffer->sgetc(), traits::eof())) break;
        available = buffer->in_avail();
        if (available <= 0) {  // a buffer without a get area
          const std::size_t used = out.content.size();
          out.content.resize(used + 1);
          out.content.data()[used] = traits::to_char_type(buffer->sbumpc());
          continue;
        }
      }
      const std::size_t used = out.content.size();
      // With 150000 bytes available, successive rounds take 65536, 65536 and 18928.
      const std::streamsize want = std::min(available, chunk);
      out.content.resize(used + static_cast<std::size_t>(want));
      const std::streamsize n = buffer->sgetn(out.content.data() + used, want);
      out.content.resize(
          used + static_cast<std::size_t>(std::max<std::streamsize>(n, 0)));
      if (n <= 0) break;  // it promised bytes it did not have
    }
  } catch (const std::exception& e) {
    out.readError = base::plainError(e.what());
  } catch (...) {
    out.readError = base::plainError("read failed");
  }
  return out;
}

}  // namespace

base::Result<base::ReadAll> readWhole(SourceReadCloser& source) {
  std::istream* in =
      source.stream != nullptr ? source.stream : source.owned.get();
  if (in == nullptr) return base::plainError("BOM: stream already closed");
  base::ReadAll read = readStream(*in);
  // Closing: an owned stream is done with once its bytes are in hand.
  if (source.owned) {
    // The raw pointer may refer to the owned stream; clearing it before the reset keeps it from
    // dangling and lets a later call reach the "already closed" error.
    if (source.stream == source.owned.get()) source.stream = nullptr;
    source.owned.reset();
  }
  return read;
}

}  // namespace inidoc
