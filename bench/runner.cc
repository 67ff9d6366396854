/*
 * Turns launches into timed steps: a launch goes through the spawner, a failure becomes an error
 * in the report, and a success gives its elapsed time. run() is the base, runOnFreshCopy() puts a
 * file copy in front of it, and the two timed functions wrap these in closures for alternate(),
 * where an empty result ends the series. The runs share one scratch result file, so they must not
 * overlap.
 */
#include "runner.h"

#include <algorithm>
#include <utility>

#include "files.h"
#include "process.h"

namespace bench {

std::optional<testkit::ProcessOutcome> Runner::run(
    const testkit::Launch& launch, const char* what) {
  testkit::ProcessOutcome o =
      runSpawned(spawner, scratch("spawned.txt"), launch);
  if (!o.setUpError.empty()) {
    report.error(format("%s: %s", what, o.setUpError.c_str()));
    return std::nullopt;
  }
  // Checked before the exit state, so that a run past its limit is reported as such whatever
  // status or signal it carries.
  if (o.isTimedOut) {
    report.error(format("%s: killed after %lld ms", what,
                        static_cast<long long>(launch.limit.count())));
    return std::nullopt;
  }
  if (!o.isExited || o.status != 0) {
    // 400 characters leave room for the rest of the message in the 512-byte buffer of format().
    std::string log = launch.stderrPath == "/dev/null"
                          ? std::string()
                          : readSmallFile(launch.stderrPath).substr(0, 400);
    report.error(format("%s: %s %d%s%s", what,
                        o.isExited ? "exit status" : "ended by signal",
                        o.isExited ? o.status : o.signal,
                        log.empty() ? "" : "; stderr: ", log.c_str()));
    return std::nullopt;
  }
  return o;
}

std::optional<testkit::ProcessOutcome> Runner::runOnFreshCopy(
    const Trio& trio, const std::string& work, const testkit::Launch& launch,
    const char* what) {
  // If the copy fails, launch is not run, as it would work on whatever the run before left in
  // work.
  if (auto e = copyFile(trio.curPath(), work)) {
    report.error(e->message);
    return std::nullopt;
  }
  return run(launch, what);
}

namespace {

std::optional<std::chrono::nanoseconds> timeOf(
    const std::optional<testkit::ProcessOutcome>& o, long* peakKiB) {
  if (!o) return std::nullopt;
  // Only a successful run can raise the peak: 900, 1200 and 1000 KiB leave 1200.
  if (peakKiB != nullptr) *peakKiB = std::max(*peakKiB, o->peakRssKiB);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(o->elapsed);
}

}  // namespace

Step Runner::timed(testkit::Launch launch, const char* what, long* peakKiB) {
  // The step owns its launch but holds the runner, what and peakKiB by pointer, so these must
  // outlive it.
  return [this, launch = std::move(launch), what, peakKiB] {
    return timeOf(run(launch, what), peakKiB);
  };
}

Step Runner::timedOnFreshCopy(const Trio& trio, std::string work,
                              testkit::Launch launch, const char* what,
                              long* peakKiB) {
  // trio is captured by reference as well and must live as long as the step.
  return [this, &trio, work = std::move(work), launch = std::move(launch), what,
          peakKiB] {
    return timeOf(runOnFreshCopy(trio, work, launch, what), peakKiB);
  };
}

testkit::Launch Runner::cat(std::vector<std::string> files,
                            const std::string& out) const {
  files.insert(files.begin(), "/bin/cat");
  testkit::Launch launch = quietLaunch(std::move(files));
  launch.stdoutPath = out;
  return launch;
}

}  // namespace bench
