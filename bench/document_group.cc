/*
 * Times a document's load and save in a child process, once through the live-file seam and once
 * plainly, with cat of the same file as the yardstick. For each trio of 50 keys or more both saves
 * first run untimed and are checked against the expected text, then the three commands take turns
 * and their medians become a row. The table is printed and the targets judged only from the
 * finished rows, so a failed run of one trio ends the group with neither. Trios must come in
 * ascending size, as the growth check compares neighbouring rows.
 */
#include <cstdio>
#include <fstream>

#include "files.h"
#include "groups.h"
#include "inigen.h"
#include "process.h"

namespace bench {
namespace {

using std::chrono::nanoseconds;

struct Row {
  std::size_t keys = 0;
  long long bytes = 0;
  nanoseconds seam{0}, plain{0}, cat{0};
  long peakKiB = 0;  // of the seam save
};

}  // namespace

void documentBench(Runner& runner, const std::string& docChild,
                   const std::vector<Trio>& trios, bool quick) {
  printHeading(
      "Document load and save in compact layout (whole korv_bench_doc "
      "process, the file copied afresh before each run), through the "
      "live-file seam and plainly, next to cat FILE > OUT");
  Report& report = runner.report;
  const std::string work = runner.scratch("doc.work.ini");
  const std::string err = runner.scratch("doc.err");
  const std::string catOut = runner.scratch("cat.out");
  // argv[1] is the mode, which the mismatch message below reads back. Both modes save over the
  // same work file, so each run needs a fresh copy of the live file.
  auto child = [&](const char* mode) {
    testkit::Launch launch = quietLaunch({docChild, mode, work});
    launch.stderrPath = err;
    return launch;
  };
  const testkit::Launch seam = child("seam"), plain = child("plain");

  // The floor under every peak-memory figure: the same child on no input.
  long floorKiB = 0;
  // Truncates what an earlier run may have left in work, so the child really loads nothing. If the
  // run gives no result, the floor stays 0 and the footnote shows 0.0 MiB.
  std::ofstream(work, std::ios::binary | std::ios::trunc).close();
  if (auto o = runner.run(seam, "korv_bench_doc seam"))
    floorKiB = o->peakRssKiB;

  std::vector<Row> rows;
  for (const Trio& trio : trios) {
    if (trio.keys < 50) continue;
    const std::string label = keysLabel(trio.keys);
    // Warms the page cache, and checks both saves gave the expected text.
    for (const testkit::Launch* launch : {&plain, &seam}) {
      if (!runner.runOnFreshCopy(trio, work, *launch, "korv_bench_doc")) return;
      if (auto diff = compareFiles(work, trio.writtenPath())) {
        report.error(
            format("%s keys: korv_bench_doc %s saved other than the "
                   "expected compact text: %s",
                   label.c_str(), launch->argv[1].c_str(), diff->c_str()));
        return;
      }
    }
    Row row;
    row.keys = trio.keys;
    row.bytes = fileSize(trio.curPath());
    std::vector<std::vector<nanoseconds>> times;
    // The order fixes the indexes read below: times[0] is cat, times[1] plain, times[2] seam. The
    // seam step holds row's address, so row is copied into rows only after the runs.
    const std::vector<Step> steps = {
        runner.timed(runner.cat({trio.curPath()}, catOut), "cat"),
        runner.timedOnFreshCopy(trio, work, plain, "korv_bench_doc plain"),
        // Last, so that what the seam saved is what is kept.
        runner.timedOnFreshCopy(trio, work, seam, "korv_bench_doc seam",
                                &row.peakKiB),
    };
    if (!alternate(runsFor(trio.keys, quick), steps, times)) return;
    row.cat = median(times[0]);
    row.plain = median(times[1]);
    row.seam = median(times[2]);
    rows.push_back(row);
    runner.outputs.keep(work, "document-" + label + ".ini");
  }

  std::printf("  %-5s %9s %9s %9s %9s %7s %9s %7s %10s %8s\n", "keys", "MB",
              "seam ms", "plain ms", "seam +ms", "seam +%", "cat ms", "x cat",
              "peak MiB", "x size");
  for (const Row& r : rows)
    std::printf(
        "  %-5s %9.2f %9.3f %9.3f %9.3f %7.1f %9.3f %7.1f %10.1f %8.2f\n",
        keysLabel(r.keys).c_str(), r.bytes / 1e6, ms(r.seam), ms(r.plain),
        ms(r.seam - r.plain), 100.0 * (ms(r.seam) / ms(r.plain) - 1), ms(r.cat),
        ms(r.seam) / ms(r.cat), r.peakKiB / 1024.0,
        r.peakKiB * 1024.0 / static_cast<double>(r.bytes));
  std::printf(
      "  (medians of %d/%d/%d/%d runs, all whole processes; peak = the seam "
      "save's peak RSS, %.1f MiB of it with an empty file)\n",
      runsFor(50, quick), runsFor(10000, quick), runsFor(100000, quick),
      runsFor(1000000, quick), floorKiB / 1024.0);

  // Gives a pointer into rows, which no longer grows here, or null when that size was not run; the
  // callers then skip the target.
  auto find = [&](std::size_t keys) -> const Row* {
    for (const Row& r : rows)
      if (r.keys == keys) return &r;
    return nullptr;
  };
  auto seamCost = [](const Row& r) {
    return format("%+.3f ms (%+.1f %%; %.3f ms vs %.3f ms plain)",
                  ms(r.seam - r.plain), 100.0 * (ms(r.seam) / ms(r.plain) - 1),
                  ms(r.seam), ms(r.plain));
  };
  const std::string within =
      format("document: seam save within %.0f %% of a plain save (50 keys)",
             100 * noiseMargin);
  if (const Row* r = find(50))
    report.judge(within, ms(r->seam) <= (1 + noiseMargin) * ms(r->plain),
                 seamCost(*r));
  else
    report.skip(within, "50 keys not run");
  // The journal holds the previous bytes and the new text: real I/O that
  // grows with the file, shown rather than judged.
  if (const Row* r = find(1000000))
    report.figure("document: the seam save's cost over a plain save (1M)",
                  seamCost(*r));
  else
    report.skip("document: the seam save's cost over a plain save (1M)",
                "1M not run");

  if (const Row* r = find(1000000)) {
    double x = ms(r->seam) / ms(r->cat);
    report.judge(
        "document: 1M load+save within 15x cat", x <= 15.0,
        format("%.1fx (%.1f ms vs %.1f ms)", x, ms(r->seam), ms(r->cat)));
    // Peak is in KiB and the size in bytes, hence the 1024: 102400 KiB for a file of 52428800
    // bytes is 2.00x.
    double ratio = r->peakKiB * 1024.0 / r->bytes;
    report.judge("document: peak memory within 4x file size (1M)", ratio <= 4.0,
                 format("%.2fx (%.1f MiB for a %.1f MiB file)", ratio,
                        r->peakKiB / 1024.0, mib(r->bytes)));
  } else {
    report.skip("document: 1M load+save within 15x cat", "1M not run");
    report.skip("document: peak memory within 4x file size (1M)", "1M not run");
  }
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Pairs that start below 10k keys are left out, as fixed costs weigh too much there. For 10k
    // -> 100k k is 10, so up to 11 times the time passes.
    if (rows[i - 1].keys < 10000) continue;
    double x = ms(rows[i].seam) / ms(rows[i - 1].seam);
    double k = static_cast<double>(rows[i].keys) / rows[i - 1].keys;
    report.judge(format("document: %s -> %s keys within %.0fx time",
                        keysLabel(rows[i - 1].keys).c_str(),
                        keysLabel(rows[i].keys).c_str(), 1.1 * k),
                 x <= 1.1 * k, format("%.1fx", x));
  }
}

}  // namespace bench
