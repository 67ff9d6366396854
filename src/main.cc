#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/fs.h"
#include "driver.h"
#include "livefile/live_file.h"
#include "report/os.h"
#include "report/sentry.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  report::setUpHostIdentity();  // before the command line, in every mode
  const int status = opts::runProgram(
      std::vector<std::string>(argv, argv + argc), base::osFileSystem(),
      livefile::osLiveFiles(), report::newSentryReporter);
  // No static destructor or library clean-up may run while the Sentry
  // sender thread may still be mid-request.
  std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
  __lsan_do_leak_check();  // a checked build's own check runs only at exit()
#endif
  _exit(status);
}
