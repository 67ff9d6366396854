/*
 * Times the removing update on the larger trios next to cat of the same files and, from
 * keepLayoutKeys on, next to the layout-keeping writer. For each trio an untimed run is first
 * checked against the expected file, then the steps alternate, and then the written files move to
 * the kept outputs. When all trios are done, the rows feed the table and the targets for speed,
 * memory and growth with size. A failure in one trio leaves the function at once, without table or
 * targets.
 */
#include <cstdio>

#include "files.h"
#include "groups.h"
#include "inigen.h"
#include "process.h"

namespace bench {

// work is passed as -cur and is the file the tool rewrites, so callers must give a copy. With the
// trio's own live file, later runs would start from one already updated.
testkit::Launch removingUpdate(const std::string& tool, const Trio& trio,
                               const std::string& work,
                               const std::string& err) {
  testkit::Launch launch =
      quietLaunch({tool, "-update", "-remove-keys", "-old", trio.oldPath(),
                   "-cur", work, "-new", trio.newPath()});
  launch.stderrPath = err;
  return launch;
}

namespace {

using std::chrono::nanoseconds;

// The layout-keeping writer is measured from this size on, where the
// writing is a large part of the run.
constexpr std::size_t keepLayoutKeys = 100000;

// kept and keptPeakKiB stay 0 for a trio below keepLayoutKeys, and the table prints dashes where
// kept is 0.
struct Row {
  std::size_t keys = 0;
  long long bytes = 0;  // of the three files
  nanoseconds tool{0}, cat{0}, kept{0};
  long peakKiB = 0, keptPeakKiB = 0;
};

}  // namespace

void updateBench(Runner& runner, const std::string& tool,
                 const std::vector<Trio>& trios, bool quick) {
  printHeading(
      "korv-php-opts -update -remove-keys (whole process, live file "
      "copied afresh before each run), regenerating and with -keep-layout, "
      "next to cat of the three files");
  Report& report = runner.report;
  const std::string work = runner.scratch("update.cur.ini");
  const std::string keptWork = runner.scratch("keep.cur.ini");
  const std::string catOut = runner.scratch("cat.out");
  const std::string err = runner.scratch("update.err");
  const std::string keptErr = runner.scratch("keep.err");

  std::vector<Row> rows;
  for (const Trio& trio : trios) {
    // Smaller trios get no row, so they are also absent from the growth check at the end.
    if (trio.keys < 10000) continue;
    const std::string label = keysLabel(trio.keys);
    const bool isKeptToo = trio.keys >= keepLayoutKeys;
    const testkit::Launch regenerating = removingUpdate(tool, trio, work, err);
    // This variant has its own work and error files: both results are kept after the series, and
    // its error file is read to see what this writer said.
    testkit::Launch keeping = removingUpdate(tool, trio, keptWork, keptErr);
    keeping.argv.push_back("-keep-layout");

    // This run also serves as the warm-up. Neither its time nor its peak enters the row, as it
    // does not go through the timed steps.
    if (!runner.runOnFreshCopy(trio, work, regenerating, "update")) return;
    if (auto diff = compareFiles(work, trio.updatedPath())) {
      report.error(
          format("%s keys: updated live file differs from the "
                 "expected result: %s",
                 label.c_str(), diff->c_str()));
      return;
    }
    if (isKeptToo) {
      if (!runner.runOnFreshCopy(trio, keptWork, keeping, "-keep-layout"))
        return;
      // The editor falls back to the regenerating writer, saying so.
      const std::string said = readSmallFile(keptErr);
      // Text on standard error ends the benchmark even though the run exited with 0, as otherwise
      // the times of the fallback would pass for those of the layout-keeping writer.
      if (!said.empty()) {
        report.error(format("%s keys: -keep-layout said: %s", label.c_str(),
                            said.substr(0, 400).c_str()));
        return;
      }
    }

    // The steps below write peaks through pointers into this row, so it is copied into rows only
    // after alternate() has finished.
    Row row;
    row.keys = trio.keys;
    row.bytes = trio.inputBytes();
    std::vector<Step> steps = {
        runner.timed(
            runner.cat({trio.oldPath(), trio.curPath(), trio.newPath()},
                       catOut),
            "cat"),
        runner.timedOnFreshCopy(trio, work, regenerating, "update",
                                &row.peakKiB),
    };
    if (isKeptToo)
      steps.push_back(runner.timedOnFreshCopy(
          trio, keptWork, keeping, "-keep-layout", &row.keptPeakKiB));
    std::vector<std::vector<nanoseconds>> times;
    if (!alternate(runsFor(trio.keys, quick), steps, times)) return;
    // The indices follow the order in steps: cat, update, then the layout-keeping run if there is
    // one.
    row.cat = median(times[0]);
    row.tool = median(times[1]);
    if (isKeptToo) row.kept = median(times[2]);
    rows.push_back(row);
    runner.outputs.keep(work, "update-" + label + ".ini");
    if (isKeptToo)
      runner.outputs.keep(keptWork, "update-keep-layout-" + label + ".ini");
  }

  std::printf("  %-5s %10s %10s %8s %10s %7s %9s %8s %10s %7s %9s\n", "keys",
              "3 files MB", "update ms", "MB/s", "cat3 ms", "x cat", "peak MiB",
              "x input", "kept ms", "x upd", "kept MiB");
  for (const Row& r : rows) {
    // MB means a million bytes here, but the peak is in MiB. For 50 MB read in 500 ms the rate is
    // 50 / 0.5 = 100 MB/s.
    std::printf("  %-5s %10.1f %10.2f %8.0f %10.2f %7.1f %9.1f %8.2f",
                keysLabel(r.keys).c_str(), r.bytes / 1e6, ms(r.tool),
                r.bytes / 1e6 / (r.tool.count() / 1e9), ms(r.cat),
                ms(r.tool) / ms(r.cat), r.peakKiB / 1024.0,
                r.peakKiB * 1024.0 / static_cast<double>(r.bytes));
    if (r.kept.count() > 0)
      std::printf(" %10.2f %7.2f %9.1f\n", ms(r.kept), ms(r.kept) / ms(r.tool),
                  r.keptPeakKiB / 1024.0);
    else
      std::printf(" %10s %7s %9s\n", "-", "-", "-");
  }
  std::printf(
      "  (medians of %d/%d/%d runs, all whole processes; peak = the tool's "
      "peak RSS over all runs; kept = with -keep-layout)\n",
      runsFor(10000, quick), runsFor(100000, quick), runsFor(1000000, quick));

  auto find = [&](std::size_t keys) -> const Row* {
    for (const Row& r : rows)
      if (r.keys == keys) return &r;
    return nullptr;
  };
  // Both sizes reach keepLayoutKeys, so a row found here also has a kept time. A size without a
  // row has both its targets skipped instead of dropped.
  for (std::size_t keys : {std::size_t{100000}, std::size_t{1000000}}) {
    const std::string label = keysLabel(keys);
    const std::string versusCat =
        "update: " + label + " within 6x cat of the three files";
    const std::string kept =
        "update: -keep-layout no slower than "
        "regenerating (" +
        label + ")";
    const Row* r = find(keys);
    if (r == nullptr) {
      report.skip(versusCat, label + " not run");
      report.skip(kept, label + " not run");
      continue;
    }
    const double x = ms(r->tool) / ms(r->cat);
    // 300 ms against 60 ms for cat gives 5.0x and passes.
    report.judge(
        versusCat, x <= 6.0,
        format("%.1fx (%.1f ms vs %.1f ms)", x, ms(r->tool), ms(r->cat)));
    // No slower: within the noise of the regenerating writer's median.
    const double k = ms(r->kept) / ms(r->tool);
    // With a margin of 0.05, 208 ms against 200 ms is 1.04x and passes, while 212 ms is 1.06x and
    // misses.
    report.judge(kept, k <= 1 + noiseMargin,
                 format("%.2fx (%.1f ms vs %.1f ms; %.0f %% allowed for "
                        "noise)",
                        k, ms(r->kept), ms(r->tool), 100 * noiseMargin));
  }
  const std::string peak =
      "update: peak memory at 1M within 1.6x its input (about 225 MiB)";
  if (const Row* r = find(1000000)) {
    // The peak is turned into bytes to match the input: 210000 KiB are 215040000 bytes, which for
    // 140000000 bytes read is about 1.54x and passes.
    const double ratio = r->peakKiB * 1024.0 / static_cast<double>(r->bytes);
    report.judge(peak, ratio <= 1.6,
                 format("%.2fx (%.1f MiB for %.1f MiB read)", ratio,
                        r->peakKiB / 1024.0, mib(r->bytes)));
  } else {
    report.skip(peak, "1M not run");
  }
  // Judges each row against the one before it, so trios must come in rising order of size. Fewer
  // than two rows give no target here.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    double x = ms(rows[i].tool) / ms(rows[i - 1].tool);
    // The cast keeps the division from being done in integers. From 100000 to 1000000 keys k is 10
    // and the limit 10.5x; from 10000 to 100000 it is 11x.
    double k = static_cast<double>(rows[i].keys) / rows[i - 1].keys;
    // Tenfold keys may cost a little more than tenfold time, and less so
    // the larger the files, where fixed costs no longer count.
    const double allowed = rows[i].keys >= 1000000 ? 1.05 : 1.1;
    report.judge(format("update: %s -> %s keys within %.1fx time",
                        keysLabel(rows[i - 1].keys).c_str(),
                        keysLabel(rows[i].keys).c_str(), allowed * k),
                 x <= allowed * k, format("%.1fx", x));
  }
}

}  // namespace bench
