/*
 * Turns bytes, handed in or read through a FileSystem, into an inidoc document that takes them
 * over as its source, where loadedBytes finds them again.
 */
#include "livefile/load.h"

#include <utility>
#include <variant>

#include "inidoc/reader.h"

namespace livefile {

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

base::Result<std::unique_ptr<inidoc::File>> loadIni(base::FileSystem& fs,
                                                    const std::string& path) {
  auto bytes = fs.ReadFile(path);
  if (!bytes) return bytes.error();
  return parseIni(std::move(*bytes), path);
}

std::string_view loadedBytes(const inidoc::File& file) {
  // std::get throws std::bad_variant_access unless the first source is a SourceData, the kind
  // parseIni passes in. The view owns nothing, so it must not outlive file.
  return std::get<inidoc::SourceData>(file.sources().front()).bytes;
}

}  // namespace livefile
