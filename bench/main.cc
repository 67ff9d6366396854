// Speed and memory of korv-php-opts, each figure next to what it is judged
// against: loading and saving documents next to cat, whole update runs next
// to cat of their three files, and start-up next to /bin/true.
//
//   korv_bench --build DIR [--data DATA] [--seed N] [--quick]
//
// DIR is the build directory: the tool is DIR/korv-php-opts. Generated files
// and the tool's scratch copies go to DATA (DIR/bench-data by default; a
// tmpfs keeps the save's flushes to disk out of the figures), where later
// runs reuse them. The files the tool writes are kept in DATA/outputs and
// compared with those of the build measured before, if it was another one.
// Prints a table per group and PASS or MISS per target. Exits 0 when every
// run gave the right output, slow or not, and 1 when something went wrong.
//
// Each measured run is a whole process started by korv_bench_spawn;
// document measurements run korv_bench_doc.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "groups.h"
#include "outputs.h"
#include "process.h"
#include "report.h"
#include "runner.h"
#include "trios.h"

namespace bench {
namespace {

int usage() {
  std::fprintf(stderr,
               "usage: korv_bench --build DIR [--data DATA] [--seed N] "
               "[--quick]\n");
  return 2;
}

int benchMain(int argc, char** argv) {
  std::string buildDir, dataDir;
  std::uint64_t seed = 20240611;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--build" && i + 1 < argc) {
      buildDir = argv[++i];
    } else if (a == "--data" && i + 1 < argc) {
      dataDir = argv[++i];
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--quick") {
      quick = true;
    } else {
      return usage();
    }
  }
  if (buildDir.empty()) return usage();

  const std::string tool = buildDir + "/korv-php-opts";
  const std::string docChild = buildDir + "/bench/korv_bench_doc";
  if (dataDir.empty()) dataDir = buildDir + "/bench-data";
  if (::access(tool.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "korv_bench: %s is not built\n", tool.c_str());
    return 1;
  }
  std::error_code made;
  std::filesystem::create_directories(dataDir, made);

  Report report;
  Outputs outputs(report, dataDir, buildIdentity({tool, docChild}));
  Runner runner{report, dataDir, buildDir + "/bench/korv_bench_spawn", outputs};
  std::printf("korv-php-opts benchmarks%s (seed %llu, %u cores)\n",
              quick ? ", quick" : "", static_cast<unsigned long long>(seed),
              std::thread::hardware_concurrency());
  printHeading("Data");
  std::vector<std::size_t> sizes = {20, 50, 10000, 100000};
  if (!quick) sizes.push_back(1000000);
  std::vector<Trio> trios;
  for (std::size_t keys : sizes) {
    auto trio = prepareTrio(dataDir, seed, keys);
    if (!trio) {
      report.error(trio.error().message);
      return 1;
    }
    trios.push_back(*trio);
  }
  for (const Trio& t : trios)
    std::printf(
        "  %-5s keys: old %.2f MB, live %.2f MB, new %.2f MB "
        "(%.1f bytes per key in the live file)\n",
        keysLabel(t.keys).c_str(), fileSize(t.oldPath()) / 1e6,
        fileSize(t.curPath()) / 1e6, fileSize(t.newPath()) / 1e6,
        static_cast<double>(fileSize(t.curPath())) / t.keys);

  if (auto r = runner.run(quietLaunch({"/bin/true"}), "/bin/true"))
    std::printf(
        "  peak RSS of /bin/true as the harness runs it: %.1f MiB "
        "(part of every peak figure below)\n",
        r->peakRssKiB / 1024.0);
  else
    return 1;

  documentBench(runner, docChild, trios, quick);
  updateBench(runner, tool, trios, quick);
  smallUpdateBench(runner, tool, trios[1], quick);
  startupBench(runner, tool, trios.front(), quick);
  outputs.compare();

  // The large scratch copies are remade by every run.
  for (const char* name :
       {"doc.work.ini", "cat.out", "update.cur.ini", "keep.cur.ini"})
    ::unlink(runner.scratch(name).c_str());

  const bool isClean = report.print();
  std::printf("  (this harness's own peak RSS: %.1f MiB)\n",
              selfPeakRssKiB() / 1024.0);
  return isClean ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::benchMain(argc, argv); }
