#ifndef OPTS_FUZZ_FUZZ_TARGET_H_
#define OPTS_FUZZ_FUZZ_TARGET_H_

// What every fuzz target shares. A target is one function
//   int oneInput(const std::uint8_t* data, std::size_t size)
// that checks the properties of one input and reports each broken one with
// violated(), named in KORV_FUZZ_TARGET(Suite, "name"). Under libFuzzer that
// is the program's entry point; in the unit tests (KORV_FUZZ_REPLAY), where
// every target shares one binary, it is the test Suite.ReplaysCorpus, which
// feeds it every file of fuzz/corpus/name. Header-only, because the fuzz
// build has no test support library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifdef KORV_FUZZ_REPLAY
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/files.h"
#else
#include <cstdio>
#include <cstdlib>
#endif

namespace opts::fuzzing {

// A failed test under replay; under libFuzzer an abort, so that it keeps
// the input.
inline void violated(const std::string& what) {
#ifdef KORV_FUZZ_REPLAY
  ADD_FAILURE() << what;
#else
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::abort();
#endif
}

// The pieces of input between the separators: "a,,b" gives "a", "", "b".
inline std::vector<std::string> split(std::string_view input, char separator) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t end = input.find(separator);
    out.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) return out;
    input.remove_prefix(end + 1);
  }
}

#ifdef KORV_FUZZ_REPLAY
inline void replayCorpus(const char* name,
                         int (*oneInput)(const std::uint8_t*, std::size_t)) {
  const std::filesystem::path corpus =
      std::filesystem::path(KORV_SOURCE_DIR) / "fuzz" / "corpus" / name;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string input = testsupport::readFile(file);
    oneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  EXPECT_FALSE(files.empty());
}
#endif

}  // namespace opts::fuzzing

#ifdef KORV_FUZZ_REPLAY
#define KORV_FUZZ_TARGET(suite, name, oneInput) \
  TEST(suite, ReplaysCorpus) { ::opts::fuzzing::replayCorpus(name, oneInput); }
#else
#define KORV_FUZZ_TARGET(suite, name, oneInput)                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, \
                                        std::size_t size) {       \
    return oneInput(data, size);                                  \
  }
#endif

#endif  // OPTS_FUZZ_FUZZ_TARGET_H_
