#ifndef OPTS_BENCH_FILES_H_
#define OPTS_BENCH_FILES_H_

#include <string>

#include "base/result.h"

// The harness's file chores. Each keeps little in memory: this process's
// peak memory becomes part of each child's, through the spawner's fork.
namespace bench {

// Copies a file with sendfile, created or truncated at to.
base::Status copyFile(const std::string& from, const std::string& to);

// Size of a file in bytes, or -1 when it cannot be read.
long long fileSize(const std::string& path);

// The whole of a small file, or "" when it cannot be read.
std::string readSmallFile(const std::string& path);

}  // namespace bench

#endif  // OPTS_BENCH_FILES_H_
