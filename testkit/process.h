#ifndef OPTS_TESTKIT_PROCESS_H_
#define OPTS_TESTKIT_PROCESS_H_

// The one way tests, benchmarks and tools start a program: posix_spawn (or
// fork and exec, when a prepare step must run in the child), a bounded wait
// on a pidfd, and wait4 for the child's exit and peak memory. Links only
// the C and C++ runtimes, since a child's peak memory counts that of the
// process that started it.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

// How to start one program.
struct Launch {
  std::vector<std::string> argv;  // argv[0] is the file executed
  std::vector<std::string> env;   // NAME=value entries, the whole environment
  // Runs in the child after its streams are in place and before exec. Gives
  // nullptr, or the name of the step that failed with errno set. The parent
  // may have threads, so it must only make system calls: no allocation, no
  // locks.
  std::function<const char*()> prepare = nullptr;
  std::chrono::milliseconds limit{20000};  // killed with SIGKILL after this
  // Where standard output and error go: created or truncated. Empty keeps
  // the stream in memory for ProcessOutcome::out and err. Standard input is
  // always /dev/null.
  std::string stdoutPath = "";
  std::string stderrPath = "";
};

struct ProcessOutcome {
  bool isExited = false;    // ended through exit, not by a signal or a kill
  int status = -1;          // the exit status when isExited
  int signal = 0;           // the signal that ended it, when not isExited
  bool isTimedOut = false;  // killed after the limit passed
  // Set when the child could not be started or prepare failed: the step
  // and the system's error text. The program did not run.
  std::string setUpError;
  std::string out, err;  // the streams kept in memory, else empty
  std::chrono::steady_clock::duration elapsed{};  // from its start to its end
  long peakRssKiB = 0;  // the child's peak resident set size
};

ProcessOutcome runProcess(const Launch& launch);

// This process's environment without the variables that make the tool
// print diagnostics (KORV_PHP_OPTS_DEBUG), pick a Sentry DSN, release or
// environment (SENTRY_* in any case) or send through a proxy (every
// NAME_PROXY in any case: HTTP_PROXY, https_proxy, NO_PROXY, ...), so that
// a run reaches only the address it is given.
std::vector<std::string> quietEnvironment();

}  // namespace testkit

#endif  // OPTS_TESTKIT_PROCESS_H_
