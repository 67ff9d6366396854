/*
 * Compares updating one small trio with cat of its three files and judges the ratio of the
 * medians. Each step runs once untimed, then the two alternate; afterwards the file written by the
 * last update goes to the kept outputs, and the table and the verdict follow. A failing step ends
 * the function early without an entry for the target, as the runner has already reported the
 * error.
 */
#include <cstdio>

#include "groups.h"

namespace bench {

void smallUpdateBench(Runner& runner, const std::string& tool, const Trio& trio,
                      bool quick) {
  printHeading(
      "korv-php-opts -update -remove-keys of a small trio (whole process, "
      "live file copied afresh before each run) next to cat of the three "
      "files");
  Report& report = runner.report;
  const std::string work = runner.scratch("small.cur.ini");
  const Step update = runner.timedOnFreshCopy(
      trio, work, removingUpdate(tool, trio, work, runner.scratch("small.err")),
      "update");
  const Step cat =
      runner.timed(runner.cat({trio.oldPath(), trio.curPath(), trio.newPath()},
                              runner.scratch("small.cat.out")),
                   "cat");
  if (!update() || !cat()) return;  // warm-up
  std::vector<std::vector<std::chrono::nanoseconds>> times;
  const int runs = runsFor(trio.keys, quick);
  // The order of the steps fixes the indices below: times[0] is cat and times[1] the update.
  if (!alternate(runs, {cat, update}, times)) return;
  // This moves work away, so it must follow the last update.
  runner.outputs.keep(work, "update-" + keysLabel(trio.keys) + ".ini");
  const double updateMs = ms(median(times[1])), catMs = ms(median(times[0]));
  std::printf("  %-5s %6s %10s %10s %7s\n", "keys", "runs", "update ms",
              "cat3 ms", "x cat");
  std::printf("  %-5s %6d %10.3f %10.3f %7.2f\n", keysLabel(trio.keys).c_str(),
              runs, updateMs, catMs, updateMs / catMs);
  const std::string what = "update: " + keysLabel(trio.keys) +
                           "-key trio within 1.1x cat of the three files";
  // Medians of 1.05 ms and 1.00 ms give 1.05x and pass; 1.15 ms would miss.
  report.judge(
      what, updateMs <= 1.1 * catMs,
      format("%.2fx (%.3f ms vs %.3f ms)", updateMs / catMs, updateMs, catMs));
}

}  // namespace bench
