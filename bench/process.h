#ifndef OPTS_BENCH_PROCESS_H_
#define OPTS_BENCH_PROCESS_H_

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

// Whole-process timings: posix_spawn, then a bounded wait on a pidfd and
// wait4 for the child's peak memory. No shell runs in the timed path.
namespace bench {

struct RunSpec {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::string stdoutPath = "/dev/null";  // created or truncated
  std::string stderrPath = "/dev/null";
  std::chrono::milliseconds limit{std::chrono::minutes(3)};
};

struct RunResult {
  int exitStatus = 0;     // the exit code, or 128 + the signal that ended it
  bool timedOut = false;  // killed after the limit passed
  std::chrono::nanoseconds wall{0};  // from before posix_spawn to after wait4
  long peakRssKiB = 0;               // the child's peak resident set size
};

// Runs the program with standard input from /dev/null, standard output and
// error as the RunSpec says, and the environment of this process without
// proxy settings and SENTRY_* variables (so a run reaches only the address
// it is given). A child still running at the limit is killed. Gives the
// result, or an error when the program cannot be started.
base::Result<RunResult> runProcess(const RunSpec& spec);

// runProcess through the small launcher program at launcherPath, which
// times the run and reports it back. A child's peak memory counts that of
// the process that spawned it, as the two share memory until exec; the
// launcher keeps that floor near 1 MiB where this harness, with its HTTP and
// TLS libraries, would add several.
base::Result<RunResult> runLaunched(const std::string& launcherPath,
                                    const std::string& resultPath,
                                    const RunSpec& spec);

// The launcher's own entry point: argv is LIMIT_MS STDOUT STDERR PROGRAM
// [ARGS...]; prints "STATUS TIMEDOUT WALL_NS PEAK_KIB" on standard output.
int launcherMain(int argc, char** argv);

// Copies a file without holding it in memory (this process's peak memory
// becomes part of each child's, since posix_spawn shares it until exec).
base::Status copyFile(const std::string& from, const std::string& to);

// Size of a file in bytes, or -1 when it cannot be read.
long long fileSize(const std::string& path);

// Peak resident set size of this process.
long selfPeakRssKiB();

}  // namespace bench

#endif  // OPTS_BENCH_PROCESS_H_
