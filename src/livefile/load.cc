#include "livefile/load.h"

#include <limits>
#include <utility>
#include <variant>

#include "inidoc/reader.h"
#include "livefile/save.h"

namespace livefile {
namespace {

// Parses bytes read from path.
base::Result<std::unique_ptr<inidoc::File>> parseIni(base::Bytes bytes,
                                                     const std::string& path) {
  auto file =
      inidoc::LoadSources({}, inidoc::SourceData{std::move(bytes), path});
  if (!file) {
    base::Error error = file.error();
    error.path = path;
    return error;
  }
  return file;
}

}  // namespace

base::Result<std::unique_ptr<inidoc::File>> loadIni(base::FileSystem& fs,
                                                    const std::string& path) {
  auto bytes = fs.ReadFile(path);
  if (!bytes) return bytes.error();
  return parseIni(std::move(*bytes), path);
}

base::Result<std::unique_ptr<inidoc::File>> loadLive(base::FileSystem& fs,
                                                     const std::string& path) {
  const std::string journalPath = JournalPath(path);
  // Only a regular file can be a journal; anything else must not stall the
  // read.
  auto journal =
      fs.ReadPrefix(journalPath, std::numeric_limits<std::size_t>::max());
  if (journal && !journal->readError) {
    if (auto previous = JournalContent(journal->content)) {
      return parseIni(base::Bytes(*previous), journalPath);
    }
  }
  return loadIni(fs, path);
}

std::string_view loadedBytes(const inidoc::File& file) {
  return std::get<inidoc::SourceData>(file.sources().front()).bytes;
}

}  // namespace livefile
