#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "fs.h"
#include "os.h"
#include "sentry.h"

int main(int argc, char** argv) {
  opts::setUpHostIdentity();  // before the command line, in every mode
  const int status = opts::runProgram(
      std::vector<std::string>(argv, argv + argc), opts::osFileSystem(),
      opts::newSentryReporter);
  // No static destructor or library clean-up may run while the Sentry
  // sender thread may still be mid-request.
  std::fflush(nullptr);
  _exit(status);
}
