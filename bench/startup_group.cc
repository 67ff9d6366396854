/*
 * Times the whole process on a tiny trio in three series: an update, a report with nothing to tell
 * and a report that sends an event. The first two alternate with /bin/true, whose median is
 * subtracted as the cost of starting a process at all, while the third is judged by its slowest
 * run. A loopback server stands in for the receiver, and its event count is taken around each
 * report series to check what was sent. The series are chained through ok, so a failed one keeps
 * the later ones from running and their targets are skipped.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "groups.h"
#include "inigen.h"
#include "process.h"
#include "testkit/loopback_server.h"

namespace bench {
namespace {

using std::chrono::nanoseconds;

// The events the receiver got for project 1 with the DSN's key.
int eventsReceived(const testkit::LoopbackHttpServer& receiver) {
  // The sum covers all requests the server holds, so callers take the difference of two calls to
  // get the events of one series.
  int count = 0;
  for (const testkit::ReceivedRequest& r : receiver.requests()) {
    const std::string auth = r.header("X-Sentry-Auth");
    // The whole condition adds 0 or 1. rfind with position 0 can match only at the start, which
    // makes it a prefix test.
    count += r.path == "/api/1/store/" && auth.rfind("Sentry ", 0) == 0 &&
             auth.find("sentry_key=key") != std::string::npos;
  }
  return count;
}

}  // namespace

void startupBench(Runner& runner, const std::string& tool, const Trio& trio,
                  bool quick) {
  printHeading("Start-up (whole process, 20-key trio) next to /bin/true");
  Report& report = runner.report;
  const int runs = runsFor(trio.keys, quick);
  const int reportRuns = quick ? 10 : 40;
  const std::string work = runner.scratch("startup.cur.ini");
  const std::string err = runner.scratch("startup.err");

  testkit::LoopbackHttpServer receiver;
  if (receiver.port <= 0) {
    report.error("cannot start the loopback receiver");
    return;
  }
  receiver.answerWith(200, {}, "{\"id\":\"00000000000000000000000000000000\"}");
  const std::string dsn = receiver.dsn("key", "/1");

  // Standard error goes to a file instead of /dev/null so that Runner::run() can quote it when the
  // tool fails.
  auto toolRun = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tool);
    testkit::Launch launch = quietLaunch(std::move(args));
    launch.stderrPath = err;
    return launch;
  };
  const Step trueStep = runner.timed(quietLaunch({"/bin/true"}), "/bin/true");

  // tool and base are medians and worst is the slowest tool run. A base of 0 marks a series
  // without /bin/true, for which the table prints dashes.
  struct Row {
    const char* name;
    nanoseconds tool, base, worst;
    int runs;
  };
  std::vector<Row> rows;
  // Adds a row only if all runs succeeded. Together with the warm-up the tool runs n + 1 times,
  // which the event check further down counts on.
  auto measure = [&](const Step& toolStep, const char* name, int n,
                     bool withBase) -> bool {
    if (!toolStep()) return false;  // warm-up
    std::vector<std::vector<nanoseconds>> times;
    std::vector<Step> steps = {toolStep};
    if (withBase) steps.push_back(trueStep);
    if (!alternate(n, steps, times)) return false;
    // The iterator is dereferenced unchecked, so n must be at least 1.
    nanoseconds worst = *std::max_element(times[0].begin(), times[0].end());
    rows.push_back({name, median(times[0]),
                    withBase ? median(times[1]) : nanoseconds(0), worst, n});
    return true;
  };

  bool ok = measure(
      runner.timedOnFreshCopy(trio, work,
                              toolRun({"-update", "-old", trio.oldPath(),
                                       "-cur", work, "-new", trio.newPath()}),
                              "-update"),
      "-update", runs, true);
  if (ok) {
    // The run must have rewritten the live file.
    if (!compareFiles(work, trio.curPath()))
      report.error("-update left the 20-key live file unchanged");
    // Moves work away, so the comparison with the live file has to come before it.
    runner.outputs.keep(work, "update-" + keysLabel(trio.keys) + ".ini");
  }
  // old == live: nothing to report.
  const char* same = "report, no differences";
  int before = eventsReceived(receiver);
  ok = ok && measure(runner.timed(toolRun({"-old", trio.oldPath(), "-cur",
                                           trio.oldPath(), "-sentry_dsn", dsn}),
                                  same),
                     same, runs, true);
  if (ok && eventsReceived(receiver) != before)
    report.error(format("report mode without differences sent %d events",
                        eventsReceived(receiver) - before));
  // The live file has edits: one event per run.
  const char* sent = "report, differences sent";
  // Counted afresh, so that events from the series before are not charged to this one.
  before = eventsReceived(receiver);
  ok = ok && measure(runner.timed(toolRun({"-old", trio.oldPath(), "-cur",
                                           trio.curPath(), "-sentry_dsn", dsn}),
                                  sent),
                     sent, reportRuns, false);
  const int events = eventsReceived(receiver) - before;
  // The warm-up sends an event too: 40 timed runs must give 41 events, and the 10 of a quick run
  // 11.
  if (ok && events != reportRuns + 1)
    report.error(format("the receiver got %d events for %d report runs", events,
                        reportRuns + 1));

  std::printf("  %-26s %6s %10s %12s %10s %10s\n", "run", "runs", "median ms",
              "/bin/true ms", "extra ms", "worst ms");
  for (const Row& r : rows) {
    if (r.base.count() > 0)
      std::printf("  %-26s %6d %10.3f %12.3f %10.3f %10.3f\n", r.name, r.runs,
                  ms(r.tool), ms(r.base), ms(r.tool - r.base), ms(r.worst));
    else
      std::printf("  %-26s %6d %10.3f %12s %10s %10.3f\n", r.name, r.runs,
                  ms(r.tool), "-", "-", ms(r.worst));
  }
  std::printf("  (loopback receiver on 127.0.0.1:%d got %d events)\n",
              receiver.port, eventsReceived(receiver));

  // Gives null for a series that failed or was not run. The pointer leads into rows, so rows must
  // not grow while it is in use.
  auto find = [&](const char* name) -> const Row* {
    for (const Row& r : rows)
      if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
  };
  // Judges a difference, not a ratio: medians of 1.20 ms for the tool and 0.95 ms for /bin/true
  // give +0.250 ms, which is within an allowance of 300 microseconds.
  auto judgeExtra = [&](const char* name, const std::string& what,
                        nanoseconds allowed) {
    if (const Row* r = find(name))
      report.judge(what, r->tool - r->base <= allowed,
                   format("+%.3f ms", ms(r->tool - r->base)));
    else
      report.skip(what, "not measured");
  };
  judgeExtra("-update", "start-up: -update within 0.3 ms of /bin/true",
             std::chrono::microseconds(300));
  judgeExtra(same,
             "start-up: report without differences within 3 ms of /bin/true",
             std::chrono::milliseconds(3));
  const char* perRun = "report with differences under 100 ms per run";
  const Row* diffRow = find(sent);
  // The times count only if the events arrived, since a run that delivers nothing may be fast
  // without showing what sending costs. A single run of 100 ms or more misses the target, however
  // low the median.
  if (diffRow != nullptr && events == reportRuns + 1)
    report.judge(perRun, diffRow->worst < std::chrono::milliseconds(100),
                 format("%.2f ms worst, %.2f ms median", ms(diffRow->worst),
                        ms(diffRow->tool)));
  else
    report.skip(perRun, diffRow == nullptr
                            ? "not measured"
                            : "not judged: the events did not arrive");
}

}  // namespace bench
