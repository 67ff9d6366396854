// korv_bench_doc IN OUT: one document measurement for korv_bench. Reads IN
// whole, loads it as the tool loads a file, saves it to OUT in the compact
// layout and prints the three phase times in nanoseconds. A separate small
// program, so that its peak memory is the document's and not the harness's.
// Exits 125 when built without the reader and writer.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#if __has_include("inidoc/reader.h") && __has_include("inidoc/writer.h")
#include "base/fs.h"
#include "inidoc/file.h"
#include "inidoc/reader.h"
#include "inidoc/writer.h"
#include "livefile/save.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  // The layout of an update run without -pretty.
  inidoc::AlignedOutput = false;
  auto t0 = Clock::now();
  auto bytes = base::osFileSystem().ReadFile(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
    return 1;
  }
  auto t1 = Clock::now();
  auto file = inidoc::LoadSources(inidoc::LoadOptions{},
                                  inidoc::SourceData{std::move(*bytes)});
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message.c_str());
    return 1;
  }
  auto t2 = Clock::now();
  if (auto err = livefile::SaveTo(**file, argv[2])) {
    std::fprintf(stderr, "%s\n", err->message.c_str());
    return 1;
  }
  auto t3 = Clock::now();
  // As in the tool, the document lives until the process ends.
  (void)file->release();
  auto ns = [](Clock::duration d) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  };
  std::printf("%lld %lld %lld\n", ns(t1 - t0), ns(t2 - t1), ns(t3 - t2));
  return 0;
}
#else
int main() { return 125; }
#endif
