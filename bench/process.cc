/*
 * Runs programs through a small process in between and brings the outcome back as one line of six
 * numbers. runSpawned() puts the limit and the stream paths in front of the program's argv,
 * spawnerMain() unpacks them in the other process, runs the program and prints the line, and
 * runSpawned() parses it from the result file. Both sides must agree on the argument order, on
 * milliseconds for the limit and on the order of the printed fields.
 */
#include "process.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace bench {

testkit::Launch quietLaunch(std::vector<std::string> argv) {
  testkit::Launch launch;
  launch.argv = std::move(argv);
  launch.env = testkit::quietEnvironment();
  launch.limit = std::chrono::minutes(3);
  launch.stdoutPath = "/dev/null";
  launch.stderrPath = "/dev/null";
  return launch;
}

testkit::ProcessOutcome runSpawned(const std::string& spawnerPath,
                                   const std::string& resultPath,
                                   const testkit::Launch& launch) {
  testkit::Launch outer =
      quietLaunch({spawnerPath, std::to_string(launch.limit.count()),
                   launch.stdoutPath, launch.stderrPath});
  outer.argv.insert(outer.argv.end(), launch.argv.begin(), launch.argv.end());
  outer.stdoutPath = resultPath;
  outer.stderrPath = "";
  // The outer limit is longer, so that the spawner can end a hanging program and still write the
  // time-out down: 3 minutes inside give 190 seconds outside.
  outer.limit = launch.limit + std::chrono::seconds(10);
  testkit::ProcessOutcome spawned = testkit::runProcess(outer);
  testkit::ProcessOutcome outcome;
  if (!spawned.setUpError.empty()) {
    outcome.setUpError = spawned.setUpError;
    return outcome;
  }
  std::FILE* in = std::fopen(resultPath.c_str(), "r");
  int exited = 0, timedOut = 0;
  long long elapsed = 0;
  const int got = in ? std::fscanf(in, "%d %d %d %d %lld %ld", &exited,
                                   &outcome.status, &outcome.signal, &timedOut,
                                   &elapsed, &outcome.peakRssKiB)
                     : 0;
  if (in) std::fclose(in);
  // The line counts only if the spawner exited with 0 and all six fields were read; a result file
  // that cannot be opened leaves got at 0. Otherwise the spawner's error text becomes the set-up
  // error, or its status if it printed none.
  if (!spawned.isExited || spawned.status != 0 || got != 6) {
    outcome.setUpError = spawned.err;
    while (!outcome.setUpError.empty() && outcome.setUpError.back() == '\n')
      outcome.setUpError.pop_back();
    if (outcome.setUpError.empty())
      outcome.setUpError =
          "the spawner ended with status " + std::to_string(spawned.status);
    return outcome;
  }
  outcome.isExited = exited != 0;
  outcome.isTimedOut = timedOut != 0;
  outcome.elapsed = std::chrono::nanoseconds(elapsed);
  return outcome;
}

int spawnerMain(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s LIMIT_MS STDOUT STDERR PROGRAM [ARGS...]\n",
                 argv[0]);
    return 2;
  }
  testkit::Launch launch = quietLaunch({argv + 4, argv + argc});
  launch.limit = std::chrono::milliseconds(std::atoll(argv[1]));
  launch.stdoutPath = argv[2];
  launch.stderrPath = argv[3];
  const testkit::ProcessOutcome o = testkit::runProcess(launch);
  // Status 1 is kept for a program that could not be run. One that fails or times out still has an
  // outcome, which is printed with status 0 and left to the caller to judge.
  if (!o.setUpError.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[4], o.setUpError.c_str());
    return 1;
  }
  std::printf(
      "%d %d %d %d %lld %ld\n", o.isExited ? 1 : 0, o.status, o.signal,
      o.isTimedOut ? 1 : 0,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(o.elapsed)
              .count()),
      o.peakRssKiB);
  return 0;
}

long selfPeakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so no conversion is needed.
  return usage.ru_maxrss;
}

}  // namespace bench
