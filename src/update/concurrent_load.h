#ifndef OPTS_UPDATE_CONCURRENT_LOAD_H_
#define OPTS_UPDATE_CONCURRENT_LOAD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_status.h"
#include "base/result.h"
#include "inidoc/file.h"

namespace update {

using LoadResult = base::Result<std::unique_ptr<inidoc::File>>;

// One file to load: how, and what a look at it without opening it showed
// (nothing when it could not be looked at).
struct Load {
  std::function<LoadResult()> load;
  std::optional<base::FileStatus> status;
};

// A regular file at least this large loads on a thread of its own: parsing
// it takes far longer than starting a thread.
inline constexpr std::uint64_t concurrentLoadSize = 256 * 1024;

// Runs the loads and gives each one's result in order, or nothing for a load
// that was not attempted. Where the status shows a regular file of
// concurrentLoadSize bytes or more, the load runs on a thread of its own,
// started at once (or, where no thread may start, on the caller's); any other
// load runs on the caller's thread, so small files start no thread. A file not
// known to be regular (a FIFO or a device may be) is opened only once every
// load before it finished, and not at all when one of them failed; after a
// failure on the caller's thread nothing more starts. So the first failure in
// order is the one a caller sees, as when the files load one after the other; a
// later load's failure is then of no account. The loads of regular files must
// be able to run on several threads at once. Every thread has ended when this
// returns.
std::vector<std::optional<LoadResult>> loadConcurrently(
    const std::vector<Load>& loads);

}  // namespace update

#endif  // OPTS_UPDATE_CONCURRENT_LOAD_H_
