#ifndef OPTS_BENCH_INIGEN_H_
#define OPTS_BENCH_INIGEN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

// Seeded generator of large module.ini files and of update trios (old
// defaults, live file, new defaults), together with what the tool must write
// for them, so that a benchmark can check it timed the right work.
namespace bench {

// The files of one trio. Every file holds `keys` key lines of about 48 bytes
// ("name = value"), about one "; comment" line for every 20 keys, 96 % of the
// keys in the default section and the rest in four "[pool.N]" sections.
enum class IniKind {
  OldDefaults,  // the defaults shipped before
  Live,         // the old defaults with 10 % of the default-section values
                // edited by the administrator
  NewDefaults,  // the old defaults with 10 % of the values changed, 5 % of
                // the keys dropped and 5 % new keys interleaved
  LiveWritten,  // Live as the compact writer gives it back
  LiveUpdated,  // Live after "-update -remove-keys", in the compact layout
};

struct TrioShape {
  std::uint64_t seed = 1;
  std::size_t keys = 0;
};

// Writes one file of the trio to path (through path + ".tmp" and a rename,
// so a present file is always whole). The same shape and kind always give
// the same bytes. Memory use stays small whatever the size.
base::Status writeIni(const std::string& path, const TrioShape& shape,
                      IniKind kind);

// Compares two files in small chunks. Gives nothing when they are equal,
// otherwise a short description of the first difference ("line 12 differs",
// "first file is shorter", or the error opening one of them).
std::optional<std::string> compareFiles(const std::string& a,
                                        const std::string& b);

}  // namespace bench

#endif  // OPTS_BENCH_INIGEN_H_
