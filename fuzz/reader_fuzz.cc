// Feeds arbitrary bytes to the reader. Whatever loads must survive the
// writer: written in either layout and read again it gives the same
// document, and writing that document again gives the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "support/roundtrip.h"

namespace {

int oneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string violation = testsupport::roundTripViolation(input);
  if (!violation.empty()) {
    opts::fuzzing::violated("round trip violated: " + violation);
  }
  return 0;
}

}  // namespace

KORV_FUZZ_TARGET(ReaderFuzzTest, "reader", oneInput)
