#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "fs.h"
#include "os.h"

namespace {

// Stands in for the Sentry wrapper until it is built into the tool; report
// mode then ends at once with status 0.
base::Result<opts::Reporter*> newReporter(const std::string&,
                                          const std::string&) {
  return base::plainError("error reporting is not built yet");
}

}  // namespace

int main(int argc, char** argv) {
  opts::setUpHostIdentity();  // before the command line, in every mode
  const int status = opts::runProgram(
      std::vector<std::string>(argv, argv + argc), opts::osFileSystem(),
      newReporter);
  // No static destructor or library clean-up may run while the Sentry
  // sender thread may still be mid-request.
  std::fflush(nullptr);
  _exit(status);
}
