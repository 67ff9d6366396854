/*
 * Puts the built tool in front of the given arguments, adds the extra variables to the filtered
 * environment and leaves running it to testkit::runProcess; it also works out from the readable
 * release files what the tool's start-up prints.
 */
#include "support/run_tool.h"

#include <unistd.h>

namespace testsupport {

testkit::ProcessOutcome runTool(const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnv,
                                testkit::Launch launch) {
  launch.argv = {KORV_BINARY};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = testkit::quietEnvironment();
  launch.env.insert(launch.env.end(), extraEnv.begin(), extraEnv.end());
  return testkit::runProcess(launch);
}

std::string expectedStdout() {
  for (const char* path : {"/etc/os-release", "/etc/system-release"}) {
    if (::access(path, R_OK) == 0) return "";
  }
  return "no release info found in any of [/etc/os-release, "
         "/etc/system-release]\n";
}

}  // namespace testsupport
