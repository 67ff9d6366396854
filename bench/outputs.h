#ifndef OPTS_BENCH_OUTPUTS_H_
#define OPTS_BENCH_OUTPUTS_H_

#include <string>
#include <vector>

#include "report.h"

// The files the tool wrote, compared build against build.
namespace bench {

// What tells one build from another: a hash of the programs that write.
std::string buildIdentity(const std::vector<std::string>& programs);

// Keeps what the tool wrote for each workload in DATA/outputs/last, with the
// identity of the build that wrote it; the set of the build measured before
// moves to DATA/outputs/previous. Every file kept is compared with the
// previous build's file of the same name, so that a change of the written
// bytes shows also where the generator has no expected text.
class Outputs {
 public:
  Outputs(Report& into, const std::string& dataDir, std::string build);

  // Moves the file at path into the set as name.
  void keep(const std::string& path, const std::string& name);

  // Prints how the set compares with the previous build's; reports each
  // file that differs as an error.
  void compare();

 private:
  Report& report;
  const std::string last, previous, identity;
  std::string previousIdentity;
  std::vector<std::string> names;
};

}  // namespace bench

#endif  // OPTS_BENCH_OUTPUTS_H_
