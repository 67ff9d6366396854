// Feeds arbitrary bytes to the reader. Whatever loads must survive the
// writer: written in either layout and read again it gives the same
// document, and writing that document again gives the same text. A
// violation aborts, so libFuzzer keeps the input.
//
// Under GCC this file is also part of the unit tests (KORV_FUZZ_REPLAY),
// where a test replays every file of fuzz/corpus/reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/roundtrip.h"

#ifdef KORV_FUZZ_REPLAY
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#endif

namespace {

void violated(const std::string& what) {
#ifdef KORV_FUZZ_REPLAY
  ADD_FAILURE() << what;
#else
  std::fprintf(stderr, "round trip violated: %s\n", what.c_str());
  std::abort();
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string violation = opts::testing::roundTripViolation(input);
  if (!violation.empty()) violated(violation);
  return 0;
}

#ifdef KORV_FUZZ_REPLAY
namespace {

TEST(ReaderFuzzTest, ReplaysCorpus) {
  const std::filesystem::path corpus =
      std::filesystem::path(KORV_SOURCE_DIR) / "fuzz" / "corpus" / "reader";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string input = bytes.str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()),
                           input.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
#endif
