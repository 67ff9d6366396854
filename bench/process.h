#ifndef OPTS_BENCH_PROCESS_H_
#define OPTS_BENCH_PROCESS_H_

#include <string>
#include <vector>

#include "testkit/process.h"

// Whole-process timings through korv_bench_spawn. A child's peak memory
// counts that of the process that forked it, as the two share memory until
// exec; the spawner keeps that floor near 1 MiB where this harness, with
// its HTTP and TLS libraries, would add several. No shell runs in the timed
// path.
namespace bench {

// A launch of argv with standard output and error to /dev/null, this
// process's quiet environment and a limit of three minutes.
testkit::Launch quietLaunch(std::vector<std::string> argv);

// Runs launch (its argv, streams given as paths, and limit; the spawner's
// own quiet environment) through the spawner at spawnerPath, which times
// the run and writes its outcome to resultPath. out and err stay empty.
testkit::ProcessOutcome runSpawned(const std::string& spawnerPath,
                                   const std::string& resultPath,
                                   const testkit::Launch& launch);

// The spawner's entry point: argv is LIMIT_MS STDOUT STDERR PROGRAM
// [ARGS...]; prints "EXITED STATUS SIGNAL TIMEDOUT ELAPSED_NS PEAK_KIB" on
// standard output, or the set-up error on standard error with status 1.
int spawnerMain(int argc, char** argv);

// Peak resident set size of this process.
long selfPeakRssKiB();

}  // namespace bench

#endif  // OPTS_BENCH_PROCESS_H_
