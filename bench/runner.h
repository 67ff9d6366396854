#ifndef OPTS_BENCH_RUNNER_H_
#define OPTS_BENCH_RUNNER_H_

#include <optional>
#include <string>
#include <vector>

#include "outputs.h"
#include "report.h"
#include "testkit/process.h"
#include "timing.h"
#include "trios.h"

namespace bench {

// What every benchmark group runs its programs with.
struct Runner {
  Report& report;
  std::string dataDir;  // scratch files go here, beside the trios
  std::string spawner;  // korv_bench_spawn
  Outputs& outputs;

  std::string scratch(const char* name) const { return dataDir + "/" + name; }

  // One run through the spawner; an error to start it, a time-out or a
  // status other than 0 is reported (with the start of standard error when
  // it went to a file) and gives nothing.
  std::optional<testkit::ProcessOutcome> run(const testkit::Launch& launch,
                                             const char* what);

  // Copies the live file of trio to work afresh, outside the time, then
  // runs launch, which updates work.
  std::optional<testkit::ProcessOutcome> runOnFreshCopy(
      const Trio& trio, const std::string& work, const testkit::Launch& launch,
      const char* what);

  // A step that runs launch and gives its time; with trio, on a fresh copy
  // of its live file at work. peakKiB, when given, keeps the largest peak.
  Step timed(testkit::Launch launch, const char* what, long* peakKiB = nullptr);
  Step timedOnFreshCopy(const Trio& trio, std::string work,
                        testkit::Launch launch, const char* what,
                        long* peakKiB = nullptr);

  // "cat FILES > out".
  testkit::Launch cat(std::vector<std::string> files,
                      const std::string& out) const;
};

}  // namespace bench

#endif  // OPTS_BENCH_RUNNER_H_
