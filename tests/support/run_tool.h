#ifndef OPTS_TESTS_SUPPORT_RUN_TOOL_H_
#define OPTS_TESTS_SUPPORT_RUN_TOOL_H_

// Runs the built tool as a child process (testkit/process.h) and says what
// its start-up prints.

#include <string>
#include <vector>

#include "testkit/process.h"

namespace testsupport {

// Runs the built tool with args, in testkit::quietEnvironment() plus
// extraEnv (NAME=value entries); the rest of launch (prepare, limit) as
// given.
testkit::ProcessOutcome runTool(const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnv = {},
                                testkit::Launch launch = {});

// What the tool's start-up prints to standard output: nothing while one of
// the host's release files is readable, else its one line.
std::string expectedStdout();

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_RUN_TOOL_H_
