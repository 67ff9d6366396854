#ifndef OPTS_TESTS_SUPPORT_RUN_PROCESS_H_
#define OPTS_TESTS_SUPPORT_RUN_PROCESS_H_

// Runs a program as a child process with a chosen environment, captures
// both output streams and waits a bounded time for it to end.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOutcome {
  bool isExited = false;    // ended through exit, not by a signal or a kill
  int status = -1;          // the exit status when isExited
  int signal = 0;           // the signal that ended it, when not isExited
  bool isTimedOut = false;  // killed after the limit passed
  // Set when the child could not be started or prepare failed: the step
  // and the system's error text. The program did not run.
  std::string setUpError;
  std::string out, err;
  std::chrono::steady_clock::duration elapsed{};  // from fork to its end
};

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the file executed
  std::vector<std::string> env;   // NAME=value entries, the whole environment
  // Runs in the child after its streams are in place and before exec. Gives
  // nullptr, or the name of the step that failed with errno set. The parent
  // may have threads, so it must only make system calls: no allocation, no
  // locks.
  std::function<const char*()> prepare = nullptr;
  std::chrono::milliseconds limit{20000};  // killed with SIGKILL after this
};

ProcessOutcome runProcess(const Launch& launch);

// This process's environment without the variables that make the tool
// print diagnostics (KORV_PHP_OPTS_DEBUG), pick a Sentry DSN, release or
// environment (SENTRY_*) or send through a proxy (HTTP_PROXY, HTTPS_PROXY,
// NO_PROXY, ALL_PROXY in either case).
std::vector<std::string> quietEnvironment();

// Runs the built tool with args, in quietEnvironment() plus extraEnv
// (NAME=value entries); the rest of launch (prepare, limit) as given.
ProcessOutcome runTool(const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv = {},
                       Launch launch = {});

// What the tool's start-up prints to standard output: nothing while one of
// the host's release files is readable, else its one line.
std::string expectedStdout();

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_RUN_PROCESS_H_
