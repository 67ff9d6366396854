#ifndef OPTS_BENCH_TRIOS_H_
#define OPTS_BENCH_TRIOS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"

// The generated update trios the benchmarks run on, kept between runs.
namespace bench {

// The files of one trio in dir: the three the tool reads and the two texts
// it must write (inigen.h).
struct Trio {
  std::size_t keys = 0;
  std::string dir;
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string oldPath() const { return path("old.ini"); }
  std::string curPath() const { return path("cur.ini"); }
  std::string newPath() const { return path("new.ini"); }
  std::string writtenPath() const { return path("cur.written.ini"); }
  std::string updatedPath() const { return path("cur.updated.ini"); }
  // What an update reads: the three files together.
  long long inputBytes() const;
};

// The trio of keys keys in DATA/keys-KEYS, generated unless a complete one
// of the same seed and generator is there already.
base::Result<Trio> prepareTrio(const std::string& dataDir, std::uint64_t seed,
                               std::size_t keys);

}  // namespace bench

#endif  // OPTS_BENCH_TRIOS_H_
