/*
 * Generates the ini files for one key count and reuses them on later runs. A marker holding the
 * data version, the seed and the key count decides: if it matches, nothing is written, otherwise
 * it is removed first and written again after the last file. A generation that fails or is
 * interrupted thus leaves no marker and is redone.
 */
#include "trios.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "files.h"
#include "inigen.h"
#include "report.h"

namespace bench {
namespace {

// Bumped whenever the generator's output changes, so stale data is redone.
constexpr int dataVersion = 4;

}  // namespace

long long Trio::inputBytes() const {
  return fileSize(oldPath()) + fileSize(curPath()) + fileSize(newPath());
}

base::Result<Trio> prepareTrio(const std::string& dataDir, std::uint64_t seed,
                               std::size_t keys) {
  // The directory depends on the key count alone, so sizes lie side by side, while another seed
  // overwrites the files of the same size.
  Trio trio{keys, dataDir + "/keys-" + std::to_string(keys)};
  std::string stamp =
      format("korv bench data %d seed %llu keys %zu\n", dataVersion,
             static_cast<unsigned long long>(seed), keys);
  std::string marker = trio.path(".complete");
  if (readSmallFile(marker) == stamp) return trio;

  std::printf("  generating %s keys in %s ...\n", keysLabel(keys).c_str(),
              trio.dir.c_str());
  std::fflush(stdout);
  ::mkdir(trio.dir.c_str(), 0755);
  ::unlink(marker.c_str());
  TrioShape shape{seed, keys};
  // One shape serves all the files, so that the expected texts belong to these inputs.
  const std::pair<IniKind, std::string> files[] = {
      {IniKind::OldDefaults, trio.oldPath()},
      {IniKind::Live, trio.curPath()},
      {IniKind::NewDefaults, trio.newPath()},
      {IniKind::LiveWritten, trio.writtenPath()},
      {IniKind::LiveUpdated, trio.updatedPath()},
  };
  for (const auto& [kind, path] : files)
    if (auto err = writeIni(path, shape, kind)) return *err;
  std::ofstream(marker, std::ios::binary) << stamp;
  return trio;
}

}  // namespace bench
