// Speed and memory of korv-php-opts, each figure next to what it is judged
// against: loading and writing large documents next to cat, whole update
// runs next to cat of their three files, and start-up next to /bin/true.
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
// Each measured run goes through korv_bench_spawn; document measurements
// run in korv_bench_doc, one fresh process per run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "base/result.h"
#include "inigen.h"
#include "process.h"

namespace bench {
namespace {

using std::chrono::nanoseconds;

// Bumped whenever the generator's output changes, so stale data is redone.
constexpr int dataVersion = 4;

// The result is cut at 511 characters. The attribute has the compiler check the arguments against
// the format, which a variadic function cannot do itself.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

double ms(nanoseconds d) { return d.count() / 1e6; }
double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// Takes a copy, as sorting would break the order of the caller's samples. An even count gives the
// mean of the middle two in whole nanoseconds: 1, 2, 3 and 4 ns give 5 / 2 = 2 ns. No samples give
// 0, before anything is indexed.
nanoseconds median(std::vector<nanoseconds> v) {
  if (v.empty()) return nanoseconds(0);
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Only exact multiples are shortened, so two sizes never share a label: 10000 is 10k, 1000000 is
// 1M, 1500000 is 1500k and 1234 stays 1234. The labels also go into the names of the kept files,
// where a clash would overwrite.
std::string keysLabel(std::size_t keys) {
  if (keys >= 1000000 && keys % 1000000 == 0)
    return std::to_string(keys / 1000000) + "M";
  if (keys >= 1000 && keys % 1000 == 0)
    return std::to_string(keys / 1000) + "k";
  return std::to_string(keys);
}

// ---------------------------------------------------------------------------
// Targets and failures, printed together at the end.

enum class Verdict { Pass, Miss, Skip };

// figure is the measured value as text, or for a skipped target the reason it was not judged.
struct Target {
  std::string what;
  std::string figure;
  Verdict verdict;
};

// Collects the outcome of all groups. Targets are only recorded and print at the end; benchMain
// takes its exit status from errors alone, so a check that must fail the run has to call error,
// not judge.
struct Report {
  std::vector<Target> targets;
  std::vector<std::string> errors;

  void judge(std::string what, bool pass, std::string figure) {
    targets.push_back({std::move(what), std::move(figure),
                       pass ? Verdict::Pass : Verdict::Miss});
  }
  void skip(std::string what, std::string why) {
    targets.push_back({std::move(what), std::move(why), Verdict::Skip});
  }
  // Prints at once, next to the group it belongs to, and is listed again after the targets. The
  // text is moved last, as the print still needs it.
  void error(std::string text) {
    std::printf("  ERROR: %s\n", text.c_str());
    std::fflush(stdout);
    errors.push_back(std::move(text));
  }
};

void printHeading(const char* title) {
  std::printf("\n== %s\n", title);
  std::fflush(stdout);
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---------------------------------------------------------------------------
// The files the tool wrote, compared build against build.

// What tells one build from another: a hash of the programs that write.
std::string buildIdentity(const std::vector<std::string>& programs) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const std::string& program : programs) {
    std::ifstream in(program, std::ios::binary);
    char buffer[1 << 16];
    // The last block is usually short: read fails on it but gcount still tells how much came. For
    // 100000 bytes the rounds give 65536 and 34464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise spread
        // ones over the upper bits before the multiply.
        h = (h ^ static_cast<unsigned char>(buffer[i])) * 0x100000001b3ULL;
      }
    }
  }
  return format("%016llx", static_cast<unsigned long long>(h));
}

// Keeps what the tool wrote for each workload in DATA/outputs/last, with the
// identity of the build that wrote it; the set of the build measured before
// moves to DATA/outputs/previous. Every file kept is compared with the
// previous build's file of the same name, so that a change of the written
// bytes shows also where the generator has no expected text.
class Outputs {
 public:
  // Must run before the first keep, as it decides which set the new files land in. A second run of
  // the same build finds its own stamp, leaves both sets where they are and writes over its files
  // in last, so the comparison stays against the other build.
  Outputs(Report& into, const std::string& dataDir, std::string build)
      : report(into),
        last(dataDir + "/outputs/last"),
        previous(dataDir + "/outputs/previous"),
        identity(std::move(build)) {
    ::mkdir((dataDir + "/outputs").c_str(), 0755);
    const std::string stamp = readSmallFile(last + "/.build");
    if (!stamp.empty() && stamp != this->identity) {
      // A directory cannot be renamed onto one that has files in it, so the oldest set goes first.
      std::filesystem::remove_all(previous);
      std::filesystem::rename(last, previous);
    }
    // Read after the move: it may be the stamp that has just come from last. Empty means there is
    // no earlier set, which compare then says.
    previousIdentity = readSmallFile(previous + "/.build");
    std::filesystem::create_directories(last);
    std::ofstream(last + "/.build", std::ios::binary) << this->identity;
  }

  // Moves the file at path into the set as name.
  void keep(const std::string& path, const std::string& name) {
    const std::string kept = last + "/" + name;
    // A rename, so path is gone afterwards and a file kept under this name before is replaced. It
    // needs both names on one file system; the scratch files and the sets lie under the same data
    // directory.
    if (std::rename(path.c_str(), kept.c_str()) != 0) {
      report.error(format("cannot keep %s as %s", path.c_str(), kept.c_str()));
      return;
    }
    names.push_back(name);
  }

  void compare() {
    printHeading("Written files next to those of the build measured before");
    if (previousIdentity.empty()) {
      std::printf("  no earlier build's files in %s; %zu kept for the next\n",
                  previous.c_str(), names.size());
      return;
    }
    // A name without a counterpart is new, not wrong, such as the 1M files after a quick run of
    // the build before. The rest is what differs: of 8 names, 6 same and 1 missing leave 1.
    int same = 0, missing = 0;
    for (const std::string& name : names) {
      const std::string before = previous + "/" + name;
      if (::access(before.c_str(), F_OK) != 0) {
        ++missing;
        continue;
      }
      // The earlier build's file goes first, so "first file ends early" speaks of that one. A
      // difference is an error and makes the program exit 1, even for a wanted change of the
      // output.
      if (auto diff = compareFiles(before, last + "/" + name)) {
        report.error(format("%s differs from build %s's: %s", name.c_str(),
                            previousIdentity.c_str(), diff->c_str()));
      } else {
        ++same;
      }
    }
    std::printf("  build %s against %s: %d identical, %zu differ, %d new\n",
                identity.c_str(), previousIdentity.c_str(), same,
                names.size() - static_cast<std::size_t>(same + missing),
                missing);
  }

 private:
  Report& report;
  const std::string last, previous, identity;
  std::string previousIdentity;
  std::vector<std::string> names;
};

// ---------------------------------------------------------------------------
// Data

struct Trio {
  std::size_t keys = 0;
  std::string dir;
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string oldPath() const { return path("old.ini"); }
  std::string curPath() const { return path("cur.ini"); }
  std::string newPath() const { return path("new.ini"); }
  // The expected texts, generated together with the inputs: this one for a load and compact save
  // of cur.ini, the next for its update with -remove-keys.
  std::string writtenPath() const { return path("cur.written.ini"); }
  std::string updatedPath() const { return path("cur.updated.ini"); }
};

// Reuses the files when the marker holds exactly this version, seed and key count. The directory
// is named by the key count alone, so another seed rewrites the same directory instead of adding
// one.
base::Result<Trio> prepareTrio(const std::string& dataDir, std::uint64_t seed,
                               std::size_t keys) {
  Trio trio{keys, dataDir + "/keys-" + std::to_string(keys)};
  std::string stamp =
      format("korv bench data %d seed %llu keys %zu\n", dataVersion,
             static_cast<unsigned long long>(seed), keys);
  std::string marker = trio.path(".complete");
  if (readSmallFile(marker) == stamp) return trio;

  std::printf("  generating %s keys in %s ...\n", keysLabel(keys).c_str(),
              trio.dir.c_str());
  std::fflush(stdout);
  ::mkdir(trio.dir.c_str(), 0755);
  ::unlink(marker.c_str());
  TrioShape shape{seed, keys};
  const std::pair<IniKind, std::string> files[] = {
      {IniKind::OldDefaults, trio.oldPath()},
      {IniKind::Live, trio.curPath()},
      {IniKind::NewDefaults, trio.newPath()},
      {IniKind::LiveWritten, trio.writtenPath()},
      {IniKind::LiveUpdated, trio.updatedPath()},
  };
  for (const auto& [kind, path] : files)
    if (auto err = writeIni(path, shape, kind)) return *err;
  // Written last, after the old marker was removed ahead of the first file. A run broken off in
  // between leaves no marker, so the next one generates all five files again rather than use a mix
  // of two seeds or versions.
  std::ofstream(marker, std::ios::binary) << stamp;
  return trio;
}

// ---------------------------------------------------------------------------
// Running

struct Runner {
  // Built as an aggregate in benchMain, so the order of these fields is that of its initialisers.
  // The report and outputs are borrowed and must outlive the runner.
  Report& report;
  std::string dataDir;
  std::string launcher;
  Outputs& outputs;

  std::string scratch(const char* name) const { return dataDir + "/" + name; }

  // One run; an error to start it, a time-out or a non-zero status is
  // reported and gives nothing.
  std::optional<RunResult> run(const RunSpec& spec, const char* what) {
    auto result = runLaunched(launcher, scratch("launch.txt"), spec);
    if (!result) {
      report.error(format("%s: %s", what, result.error().message.c_str()));
      return std::nullopt;
    }
    // Asked before the exit status, so a child killed at its limit is reported as such and not by
    // whatever status it ended with.
    if (result->timedOut) {
      report.error(format("%s: killed after %lld ms", what,
                          static_cast<long long>(spec.limit.count())));
      return std::nullopt;
    }
    if (result->exitStatus != 0) {
      // Nothing can be read back from /dev/null. Otherwise at most 400 characters of the child's
      // messages are taken, which leaves room for the rest of the line in format's buffer.
      std::string log = spec.stderrPath == "/dev/null"
                            ? std::string()
                            : readSmallFile(spec.stderrPath).substr(0, 400);
      report.error(format("%s: exit status %d%s%s", what, result->exitStatus,
                          log.empty() ? "" : "; stderr: ", log.c_str()));
      return std::nullopt;
    }
    return *result;
  }

  RunSpec cat(std::vector<std::string> files, const std::string& out) const {
    RunSpec spec;
    spec.argv = {"/bin/cat"};
    for (std::string& f : files) spec.argv.push_back(std::move(f));
    spec.stdoutPath = out;
    return spec;
  }

  // Copies the live file of trio to work afresh, then runs spec, which
  // updates work.
  std::optional<RunResult> runOnFreshCopy(const Trio& trio,
                                          const std::string& work,
                                          const RunSpec& spec,
                                          const char* what) {
    // A value here is the copy's error. The copy is over before run starts its child, so the wall
    // time in the result leaves it out.
    if (auto e = copyFile(trio.curPath(), work)) {
      report.error(e->message);
      return std::nullopt;
    }
    return run(spec, what);
  }
};

// Alternates the subjects run by run, so that a slow phase of the machine
// hits all of them alike. Each step gives its time, or nothing to stop.
using Step = std::function<std::optional<nanoseconds>()>;

bool alternate(int runs, const std::vector<Step>& steps,
               std::vector<std::vector<nanoseconds>>& times) {
  // times[s] belongs to steps[s], whatever the caller measures. With steps {cat, update} and 3
  // runs the order is cat, update, cat, update, cat, update. On false the lists are only partly
  // filled and may differ in length; the callers drop them.
  times.assign(steps.size(), {});
  for (int r = 0; r < runs; ++r)
    for (std::size_t s = 0; s < steps.size(); ++s) {
      auto t = steps[s]();
      if (!t) return false;
      times[s].push_back(*t);
    }
  return true;
}

int runsFor(std::size_t keys, bool quick) {
  // Larger files get fewer runs, as each takes longer. All counts are odd, so the median is one of
  // the samples and not a mean of two.
  if (keys >= 1000000) return quick ? 3 : 7;
  if (keys >= 100000) return quick ? 5 : 11;
  return quick ? 9 : 31;
}

// ---------------------------------------------------------------------------
// Document load and write, in a fresh child process per run.

struct DocFigures {
  // Holds one run's times as child() returns them, and again a table row, where the times are
  // medians and peakKiB is the largest of the runs. keys, bytes and cat are set only in a row.
  std::size_t keys = 0;
  long long bytes = 0;
  nanoseconds read{0}, load{0}, save{0}, total{0}, process{0}, cat{0};
  long peakKiB = 0;
};

void documentBench(Runner& runner, const std::string& program,
                   const std::vector<Trio>& trios, bool quick) {
  printHeading(
      "Document load+write in process (read bytes, LoadSources, "
      "SaveTo a new file, compact layout) next to cat FILE > OUT");
  Report& report = runner.report;
  const std::string out = runner.scratch("doc.out.ini");
  const std::string childOut = runner.scratch("doc.child.txt");
  const std::string childErr = runner.scratch("doc.child.err");
  const std::string catOut = runner.scratch("cat.out");

  // The input is the only thing that varies; the document, standard output and standard error go
  // to the same scratch files each time and must be read before the next run.
  auto spec = [&](const std::string& in) {
    RunSpec s;
    s.argv = {program, in, out};
    s.stdoutPath = childOut;
    s.stderrPath = childErr;
    return s;
  };
  // The floor under every peak-memory figure: the same child on no input.
  // It also tells whether the child was built with the reader and writer.
  const std::string empty = runner.scratch("empty.ini");
  std::ofstream(empty, std::ios::binary).close();
  // Goes past runner.run, which would report status 125 as an error; here it only skips the
  // group's targets. Other failures of the probe fall through to child(empty) below, which runs
  // the same again and reports them.
  auto probe =
      runLaunched(runner.launcher, runner.scratch("launch.txt"), spec(empty));
  if (probe && probe->exitStatus == 125) {
    std::printf("  skipped: built before the reader and writer landed\n");
    report.skip("document: 1M load+write within 15x cat", "not built yet");
    report.skip("document: 10x keys within 11x time", "not built yet");
    report.skip("document: peak memory within 4x file size (1M)",
                "not built yet");
    return;
  }

  // One measured run. The output of the run before is removed first, so a child that writes
  // nothing cannot be judged by an old file. total adds up the three times read from the child's
  // standard output, while process is the wall time of the whole child.
  auto child = [&](const std::string& in) -> std::optional<DocFigures> {
    ::unlink(out.c_str());
    auto r = runner.run(spec(in), "korv_bench_doc");
    if (!r) return std::nullopt;
    long long read = 0, load = 0, save = 0;
    if (std::sscanf(readSmallFile(childOut).c_str(), "%lld %lld %lld", &read,
                    &load, &save) != 3) {
      report.error("korv_bench_doc printed no times");
      return std::nullopt;
    }
    DocFigures f;
    f.read = nanoseconds(read);
    f.load = nanoseconds(load);
    f.save = nanoseconds(save);
    f.total = f.read + f.load + f.save;
    f.process = r->wall;
    f.peakKiB = r->peakRssKiB;
    return f;
  };

  long floorKiB = 0;
  if (auto f = child(empty)) floorKiB = f->peakKiB;

  std::vector<DocFigures> rows;
  for (const Trio& trio : trios) {
    if (trio.keys < 10000) continue;
    const std::string in = trio.curPath();
    // Warm the page cache, and check the writer gave the expected text.
    auto first = child(in);
    if (!first) return;
    if (auto diff = compareFiles(out, trio.writtenPath())) {
      report.error(
          format("%s keys: saved document differs from the "
                 "expected compact text: %s",
                 keysLabel(trio.keys).c_str(), diff->c_str()));
      return;
    }
    // The step below can hand only its total to alternate; the other figures of the same runs
    // gather here. The warm-up run is not among them.
    std::vector<DocFigures> samples;
    std::vector<std::vector<nanoseconds>> times;
    std::vector<Step> steps = {
        [&]() -> std::optional<nanoseconds> {
          auto r = runner.run(runner.cat({in}, catOut), "cat");
          if (!r) return std::nullopt;
          return r->wall;
        },
        [&]() -> std::optional<nanoseconds> {
          auto f = child(in);
          if (!f) return std::nullopt;
          samples.push_back(*f);
          return f->total;
        },
    };
    if (!alternate(runsFor(trio.keys, quick), steps, times)) return;
    DocFigures row;
    row.keys = trio.keys;
    row.bytes = fileSize(in);
    row.cat = median(times[0]);
    row.total = median(times[1]);
    // Each part gets its own median, perhaps from different runs, so read, load and save need not
    // add up to total. Memory takes the maximum, as a limit must hold in the worst run.
    std::vector<nanoseconds> read, load, save, process;
    for (const DocFigures& s : samples) {
      read.push_back(s.read);
      load.push_back(s.load);
      save.push_back(s.save);
      process.push_back(s.process);
      row.peakKiB = std::max(row.peakKiB, s.peakKiB);
    }
    row.read = median(read);
    row.load = median(load);
    row.save = median(save);
    row.process = median(process);
    rows.push_back(row);
    runner.outputs.keep(out, "document-" + keysLabel(trio.keys) + ".ini");
  }

  std::printf("  %-5s %9s %9s %8s %8s %8s %9s %7s %9s %7s %10s %8s\n", "keys",
              "MB", "total ms", "read", "load", "save", "process", "MB/s",
              "cat ms", "x cat", "peak MiB", "x size");
  for (const DocFigures& r : rows) {
    double mbps = r.bytes / 1e6 / (r.total.count() / 1e9);
    std::printf(
        "  %-5s %9.1f %9.2f %8.2f %8.2f %8.2f %9.2f %7.0f %9.2f %7.1f %10.1f "
        "%8.2f\n",
        keysLabel(r.keys).c_str(), r.bytes / 1e6, ms(r.total), ms(r.read),
        ms(r.load), ms(r.save), ms(r.process), mbps, ms(r.cat),
        ms(r.total) / ms(r.cat), r.peakKiB / 1024.0,
        r.peakKiB * 1024.0 / static_cast<double>(r.bytes));
  }
  std::printf(
      "  (median of %d/%d/%d runs; total = read+load+save timed in "
      "the child, process = its whole life; cat is a whole process; "
      "peak = the child's peak RSS, %.1f MiB of it with an empty "
      "file)\n",
      runsFor(10000, quick), runsFor(100000, quick), runsFor(1000000, quick),
      floorKiB / 1024.0);

  const DocFigures* biggest = nullptr;
  for (const DocFigures& r : rows)
    if (r.keys == 1000000) biggest = &r;
  if (biggest == nullptr) {
    report.skip("document: 1M load+write within 15x cat", "1M not run");
    report.skip("document: peak memory within 4x file size (1M)", "1M not run");
  } else {
    double x = ms(biggest->total) / ms(biggest->cat);
    report.judge("document: 1M load+write within 15x cat", x <= 15.0,
                 format("%.1fx (%.1f ms vs %.1f ms)", x, ms(biggest->total),
                        ms(biggest->cat)));
    // The peak includes what an empty document costs, and the ratio is judged without taking that
    // floor off. 102400 KiB for 52428800 bytes makes 2.00x.
    double ratio = biggest->peakKiB * 1024.0 / biggest->bytes;
    report.judge("document: peak memory within 4x file size (1M)", ratio <= 4.0,
                 format("%.2fx (%.1f MiB for a %.1f MiB file)", ratio,
                        biggest->peakKiB / 1024.0, mib(biggest->bytes)));
  }
  for (std::size_t i = 1; i < rows.size(); ++i) {
    double x = ms(rows[i].total) / ms(rows[i - 1].total);
    // Compares neighbouring rows, so it relies on ascending sizes. From 10k to 100k keys k is 10
    // and 1.1 * k is 11, which the 11x in the text stands for; steps of another size would need
    // another text.
    double k = static_cast<double>(rows[i].keys) / rows[i - 1].keys;
    report.judge(format("document: %s -> %s keys within 11x time",
                        keysLabel(rows[i - 1].keys).c_str(),
                        keysLabel(rows[i].keys).c_str()),
                 x <= 1.1 * k, format("%.1fx", x));
  }
}

// ---------------------------------------------------------------------------
// Whole update runs.

// "-update -remove-keys" of trio's files with the live file at work.
RunSpec removingUpdate(const std::string& tool, const Trio& trio,
                       const std::string& work, const std::string& err) {
  // -update rewrites its -cur file, so that is the scratch copy, while old and new are read from
  // the trio itself.
  RunSpec spec;
  spec.argv = {tool,   "-update", "-remove-keys", "-old",        trio.oldPath(),
               "-cur", work,      "-new",         trio.newPath()};
  spec.stderrPath = err;
  return spec;
}

void updateBench(Runner& runner, const std::string& tool,
                 const std::vector<Trio>& trios, bool quick) {
  printHeading(
      "korv-php-opts -update -remove-keys (whole process, live file "
      "copied afresh before each run) next to cat of the three "
      "files");
  Report& report = runner.report;
  const std::string work = runner.scratch("update.cur.ini");
  const std::string catOut = runner.scratch("cat.out");
  const std::string err = runner.scratch("update.err");

  struct Row {
    std::size_t keys;
    long long bytes;
    nanoseconds tool, cat;
    long peakKiB;
  };
  std::vector<Row> rows;
  for (const Trio& trio : trios) {
    if (trio.keys < 10000) continue;
    const RunSpec spec = removingUpdate(tool, trio, work, err);
    long peakKiB = 0;
    // Serves both as the checked warm-up and as the timed step. peakKiB is the largest over all
    // these runs, the warm-up included.
    auto once = [&]() -> std::optional<nanoseconds> {
      auto r = runner.runOnFreshCopy(trio, work, spec, "update");
      if (!r) return std::nullopt;
      peakKiB = std::max(peakKiB, r->peakRssKiB);
      return r->wall;
    };
    if (!once()) return;
    if (auto diff = compareFiles(work, trio.updatedPath())) {
      report.error(
          format("%s keys: updated live file differs from the "
                 "expected result: %s",
                 keysLabel(trio.keys).c_str(), diff->c_str()));
      return;
    }
    std::vector<std::vector<nanoseconds>> times;
    std::vector<Step> steps = {
        [&]() -> std::optional<nanoseconds> {
          auto r = runner.run(
              runner.cat({trio.oldPath(), trio.curPath(), trio.newPath()},
                         catOut),
              "cat");
          if (!r) return std::nullopt;
          return r->wall;
        },
        once,
    };
    if (!alternate(runsFor(trio.keys, quick), steps, times)) return;
    runner.outputs.keep(work, "update-" + keysLabel(trio.keys) + ".ini");
    long long bytes = fileSize(trio.oldPath()) + fileSize(trio.curPath()) +
                      fileSize(trio.newPath());
    // The row wants the tool before cat, while cat ran as step 0, hence times[1] ahead of
    // times[0].
    rows.push_back(
        {trio.keys, bytes, median(times[1]), median(times[0]), peakKiB});
  }

  std::printf("  %-5s %10s %10s %8s %10s %7s %10s\n", "keys", "3 files MB",
              "update ms", "MB/s", "cat3 ms", "x cat", "peak MiB");
  for (const Row& r : rows)
    std::printf("  %-5s %10.1f %10.2f %8.0f %10.2f %7.1f %10.1f\n",
                keysLabel(r.keys).c_str(), r.bytes / 1e6, ms(r.tool),
                r.bytes / 1e6 / (r.tool.count() / 1e9), ms(r.cat),
                ms(r.tool) / ms(r.cat), r.peakKiB / 1024.0);
  std::printf(
      "  (median of %d/%d/%d runs; both sides are whole processes; "
      "peak = the tool's peak RSS over all runs)\n",
      runsFor(10000, quick), runsFor(100000, quick), runsFor(1000000, quick));

  const Row* biggest = nullptr;
  for (const Row& r : rows)
    if (r.keys == 1000000) biggest = &r;
  if (biggest == nullptr) {
    report.skip("update: 1M within 7x cat of the three files", "1M not run");
    report.skip("update: peak memory at most 300 MiB (1M)", "1M not run");
  } else {
    double x = ms(biggest->tool) / ms(biggest->cat);
    report.judge("update: 1M within 7x cat of the three files", x <= 7.0,
                 format("%.1fx (%.1f ms vs %.1f ms)", x, ms(biggest->tool),
                        ms(biggest->cat)));
    report.judge("update: peak memory at most 300 MiB (1M)",
                 biggest->peakKiB <= 300 * 1024,
                 format("%.1f MiB", biggest->peakKiB / 1024.0));
  }
  // 10k to 100k keys may take 1.1 * 10 = 11.0 times as long, 100k to 1M only 1.05 * 10 = 10.5
  // times.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    double x = ms(rows[i].tool) / ms(rows[i - 1].tool);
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

// A whole update of a small trio, where start-up is most of the work.
void smallUpdateBench(Runner& runner, const std::string& tool, const Trio& trio,
                      bool quick) {
  printHeading(
      "korv-php-opts -update -remove-keys of a small trio (whole process, "
      "live file copied afresh before each run) next to cat of the three "
      "files");
  Report& report = runner.report;
  const std::string work = runner.scratch("small.cur.ini");
  const RunSpec spec =
      removingUpdate(tool, trio, work, runner.scratch("small.err"));
  // Copies the live file afresh each time: updating a file that is already updated would be other
  // work than the one to be timed.
  auto update = [&]() -> std::optional<nanoseconds> {
    auto r = runner.runOnFreshCopy(trio, work, spec, "update");
    if (!r) return std::nullopt;
    return r->wall;
  };
  auto cat = [&]() -> std::optional<nanoseconds> {
    auto r =
        runner.run(runner.cat({trio.oldPath(), trio.curPath(), trio.newPath()},
                              runner.scratch("small.cat.out")),
                   "cat");
    if (!r) return std::nullopt;
    return r->wall;
  };
  if (!update() || !cat()) return;  // warm-up
  std::vector<std::vector<nanoseconds>> times;
  // Each run is short, so many are affordable. The counts are even, so here the median is the mean
  // of the middle two.
  const int runs = quick ? 60 : 300;
  if (!alternate(runs, {cat, update}, times)) return;
  runner.outputs.keep(work, "update-" + keysLabel(trio.keys) + ".ini");
  const double updateMs = ms(median(times[1])), catMs = ms(median(times[0]));
  std::printf("  %-5s %6s %10s %10s %7s\n", "keys", "runs", "update ms",
              "cat3 ms", "x cat");
  std::printf("  %-5s %6d %10.3f %10.3f %7.2f\n", keysLabel(trio.keys).c_str(),
              runs, updateMs, catMs, updateMs / catMs);
  const std::string what = "update: " + keysLabel(trio.keys) +
                           "-key trio within 1.1x cat of the three files";
  report.judge(
      what, updateMs <= 1.1 * catMs,
      format("%.2fx (%.3f ms vs %.3f ms)", updateMs / catMs, updateMs, catMs));
}

// ---------------------------------------------------------------------------
// Start-up, and report mode against a loopback receiver.

// Answers 200 to every event posted to project 1 and counts those that carry
// the DSN's key in their auth header. Listens on 127.0.0.1 on a port the
// system picks; stopped by its destructor.
class Receiver {
 public:
  // The handler and time-outs are set before the port is bound, so the first request already finds
  // them. The constructor returns when the server runs, or gives up after 5000 waits of a
  // millisecond; ok() tells which.
  Receiver() {
    server.Post("/api/1/store/", [this](const httplib::Request& req,
                                        httplib::Response& res) {
      const std::string auth = req.get_header_value("X-Sentry-Auth");
      // rfind from position 0 tests only the start of the header. An event without the right
      // header is still answered 200 but not counted, so it shows later as a count that is too
      // low.
      if (auth.rfind("Sentry ", 0) == 0 &&
          auth.find("sentry_key=key") != std::string::npos)
        ++received;
      res.status = 200;
      res.set_content("{\"id\":\"00000000000000000000000000000000\"}",
                      "application/json");
    });
    server.set_read_timeout(2, 0);
    server.set_write_timeout(2, 0);
    server.set_keep_alive_timeout(1);
    // The port is known once bound, before listening starts, and goes into the DSN. If binding
    // fails port is not above 0, no thread starts and the wait loop ends at once.
    port = server.bind_to_any_port("127.0.0.1");
    if (port > 0)
      listener = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; port > 0 && !server.is_running() && i < 5000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Receiver() {
    // stop makes listen_after_bind return so that the join can end. Without the join, destroying a
    // still joinable thread would end the program. After a failed bind there is no thread to join.
    server.stop();
    if (listener.joinable()) listener.join();
  }
  bool ok() { return port > 0 && server.is_running(); }

  int port = -1;
  // Counted on the server's threads and read by the benchmark's, hence atomic.
  std::atomic<int> received{0};

 private:
  httplib::Server server;
  std::thread listener;
};

void startupBench(Runner& runner, const std::string& tool, const Trio& trio,
                  bool quick) {
  printHeading("Start-up (whole process, 20-key trio) next to /bin/true");
  Report& report = runner.report;
  const int runs = quick ? 60 : 300;
  const int reportRuns = quick ? 10 : 40;
  const std::string work = runner.scratch("startup.cur.ini");
  const std::string err = runner.scratch("startup.err");

  Receiver receiver;
  if (!receiver.ok()) {
    report.error("cannot start the loopback receiver");
    return;
  }
  // The key before the @ and the project 1 after the slash are what Receiver looks for in the
  // header and the path.
  const std::string dsn = format("http://key@127.0.0.1:%d/1", receiver.port);

  RunSpec trueSpec;
  trueSpec.argv = {"/bin/true"};
  RunSpec updateSpec;
  updateSpec.argv = {tool,   "-update", "-old", trio.oldPath(),
                     "-cur", work,      "-new", trio.newPath()};
  updateSpec.stderrPath = err;
  RunSpec sameSpec;  // old == live: nothing to report
  sameSpec.argv = {
      tool, "-old", trio.oldPath(), "-cur", trio.oldPath(), "-sentry_dsn", dsn};
  sameSpec.stderrPath = err;
  RunSpec diffSpec;  // the live file has edits: one event per run
  diffSpec.argv = {
      tool, "-old", trio.oldPath(), "-cur", trio.curPath(), "-sentry_dsn", dsn};
  diffSpec.stderrPath = err;
  // A Step takes no arguments, so measure points these at its subject and toolStep reads them on
  // each call.
  const RunSpec* current = nullptr;
  const char* currentName = "";

  auto timed = [&](const RunSpec& spec,
                   const char* what) -> std::optional<nanoseconds> {
    auto r = runner.run(spec, what);
    if (!r) return std::nullopt;
    return r->wall;
  };
  Step trueStep = [&] { return timed(trueSpec, "/bin/true"); };
  Step toolStep = [&]() -> std::optional<nanoseconds> {
    // Compares addresses, so measure must be given updateSpec itself, not a copy. That subject
    // rewrites the live file and needs a fresh one each time; the report runs are given the trio's
    // own files.
    if (current != &updateSpec) return timed(*current, currentName);
    auto r = runner.runOnFreshCopy(trio, work, updateSpec, currentName);
    if (!r) return std::nullopt;
    return r->wall;
  };

  struct Row {
    const char* name;
    nanoseconds tool, base, worst;
    int runs;
  };
  std::vector<Row> rows;
  // Runs one subject n times after a warm-up and adds its row. The warm-up is a full run of the
  // subject and so also posts its event, which the count of events must allow for. Without
  // withBase there is only times[0].
  auto measure = [&](const RunSpec& spec, const char* name, int n,
                     bool withBase) -> bool {
    current = &spec;
    currentName = name;
    if (!toolStep()) return false;  // warm-up
    std::vector<std::vector<nanoseconds>> times;
    std::vector<Step> steps = {toolStep};
    if (withBase) steps.push_back(trueStep);
    if (!alternate(n, steps, times)) return false;
    nanoseconds worst = *std::max_element(times[0].begin(), times[0].end());
    rows.push_back({name, median(times[0]),
                    withBase ? median(times[1]) : nanoseconds(0), worst, n});
    return true;
  };

  // compareFiles gives nothing when two files are equal, so the negated test below reports an
  // error when work still equals the live file it was copied from.
  bool ok = measure(updateSpec, "-update", runs, true);
  if (ok) {
    // The run must have rewritten the live file.
    if (!compareFiles(work, trio.curPath()))
      report.error("-update left the 20-key live file unchanged");
    runner.outputs.keep(work, "update-" + keysLabel(trio.keys) + ".ini");
  }
  // Events are counted as differences from here, so those of an earlier subject do not matter.
  // After a failure ok stays false and the later measurements are not run.
  int before = receiver.received.load();
  ok = ok && measure(sameSpec, "report, no differences", runs, true);
  if (ok && receiver.received.load() != before)
    report.error(format("report mode without differences sent %d events",
                        receiver.received.load() - before));
  before = receiver.received.load();
  ok = ok && measure(diffSpec, "report, differences sent", reportRuns, false);
  const int sent = receiver.received.load() - before;
  // One event per timed run plus the warm-up's: 41 for 40 runs, 11 for the 10 of a quick one.
  if (ok && sent != reportRuns + 1)
    report.error(format("the receiver got %d events for %d report runs", sent,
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
              receiver.port, receiver.received.load());

  // Looks a row up by the name given to measure; a name changed in one place only would turn its
  // target into a skip.
  auto find = [&](const char* name) -> const Row* {
    for (const Row& r : rows)
      if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
  };
  if (const Row* r = find("-update"))
    report.judge("start-up: -update within 0.3 ms of /bin/true",
                 r->tool - r->base <= std::chrono::microseconds(300),
                 format("+%.3f ms", ms(r->tool - r->base)));
  else
    report.skip("start-up: -update within 0.3 ms of /bin/true", "not measured");
  if (const Row* r = find("report, no differences"))
    report.judge(
        "start-up: report without differences within 3 ms of "
        "/bin/true",
        r->tool - r->base <= std::chrono::milliseconds(3),
        format("+%.3f ms", ms(r->tool - r->base)));
  else
    report.skip(
        "start-up: report without differences within 3 ms of "
        "/bin/true",
        "not measured");
  const Row* diffRow = find("report, differences sent");
  // Judged by the worst run, not the median, and only if all events arrived: a run that failed to
  // deliver could be quick for that reason.
  if (diffRow != nullptr && sent == reportRuns + 1)
    report.judge("report with differences under 100 ms per run",
                 diffRow->worst < std::chrono::milliseconds(100),
                 format("%.2f ms worst, %.2f ms median", ms(diffRow->worst),
                        ms(diffRow->tool)));
  else
    report.skip("report with differences under 100 ms per run",
                diffRow == nullptr ? "not measured"
                                   : "not judged: the events did not arrive");
}

// ---------------------------------------------------------------------------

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
    // An option that needs a value but comes last fails the i + 1 test, matches nothing further
    // down and so ends in usage, as does an unknown one.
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
  // Made before any run, as it moves the earlier build's set out of the way. Both programs go into
  // the identity, so a change in korv_bench_doc alone also counts as another build.
  Outputs outputs(report, dataDir, buildIdentity({tool, docChild}));
  Runner runner{report, dataDir, buildDir + "/bench/korv_bench_spawn", outputs};
  std::printf("korv-php-opts benchmarks%s (seed %llu, %u cores)\n",
              quick ? ", quick" : "", static_cast<unsigned long long>(seed),
              std::thread::hardware_concurrency());
  printHeading("Data");
  // The order matters: the groups compare neighbouring sizes, and the small groups below take 20
  // keys as trios.front() and 50 as trios[1]. --quick leaves out 1M, whose targets then show as
  // SKIP.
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

  RunSpec trueSpec;
  trueSpec.argv = {"/bin/true"};
  // What even a program that does nothing is charged with under this harness, as a base for
  // reading the peaks. If this run fails the others can hardly work, so the program stops.
  if (auto r = runner.run(trueSpec, "/bin/true"))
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
  // Comes after all the groups, since each of them adds names by keep and compare reads only
  // those.
  outputs.compare();

  // The large scratch copies are remade by every run.
  for (const char* name : {"doc.out.ini", "cat.out", "update.cur.ini"})
    ::unlink(runner.scratch(name).c_str());

  printHeading("Targets");
  for (const Target& t : report.targets) {
    const char* mark = t.verdict == Verdict::Pass   ? "PASS"
                       : t.verdict == Verdict::Miss ? "MISS"
                                                    : "SKIP";
    std::printf("  %s  %-66s %s\n", mark, t.what.c_str(), t.figure.c_str());
  }
  int misses = 0;
  for (const Target& t : report.targets) misses += t.verdict == Verdict::Miss;
  std::printf("\n  %d targets passed, %d missed, %zu skipped; %zu errors\n",
              static_cast<int>(std::count_if(
                  report.targets.begin(), report.targets.end(),
                  [](const Target& t) { return t.verdict == Verdict::Pass; })),
              misses,
              static_cast<std::size_t>(std::count_if(
                  report.targets.begin(), report.targets.end(),
                  [](const Target& t) { return t.verdict == Verdict::Skip; })),
              report.errors.size());
  for (const std::string& e : report.errors)
    std::printf("  ERROR: %s\n", e.c_str());
  std::printf("  (this harness's own peak RSS: %.1f MiB)\n",
              selfPeakRssKiB() / 1024.0);
  return report.errors.empty() ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::benchMain(argc, argv); }
