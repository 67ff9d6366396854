/*
 * Starts a program with fork and execve, captures its two output streams in memory files and polls
 * for its end until a deadline. The child reports a failed step through a close-on-exec pipe, so a
 * successful execve leaves that pipe empty and the parent turns a report into setUpError. runTool
 * builds the argument list and a filtered environment and hands them to runProcess. The pipe and
 * the memory files are read only after the wait loop has ended.
 */
#include "support/run_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// What a child whose preparation failed sends back before it exits.
struct SetUpFailure {
  // An array of fixed size, so the child can send the record as raw bytes without allocating.
  char step[64];
  int error;
};

[[noreturn]] void failInChild(int reportFd, const char* step) {
  SetUpFailure failure{};
  // Read before the write below can replace it; callers must come here straight from the failed
  // step.
  failure.error = errno;
  // Copies at most 63 bytes into the zeroed array, so a null always ends the text: a step name of
  // 70 characters arrives as its first 63.
  for (std::size_t i = 0; step[i] != '\0' && i + 1 < sizeof failure.step; ++i) {
    failure.step[i] = step[i];
  }
  [[maybe_unused]] const ssize_t ignored =
      ::write(reportFd, &failure, sizeof failure);
  // _exit skips the exit handlers and stream buffers copied from the parent, which would otherwise
  // run or be flushed a second time.
  _exit(127);
}

std::string readWhole(int fd) {
  std::string text;
  // The child wrote through a duplicate that shares this descriptor's offset, so the offset stands
  // at the end of the output until it is moved back.
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

// Owns one descriptor. A negative number means none, so the result of a failed call can be wrapped
// first and tested with get() afterwards.
class Fd {
 public:
  explicit Fd(int descriptor) : fd(descriptor) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd; }
  // Closes early. The -1 keeps the destructor from closing a number that may since belong to
  // another file.
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

 private:
  int fd;
};

// Compares the whole name: for NO_PROXY the entry NO_PROXY=x matches and NO_PROXY_X=y does not.
// The size test also keeps entry[length] inside the string.
bool hasName(const std::string& entry, const char* name) {
  const std::size_t length = std::strlen(name);
  return entry.size() > length && entry.compare(0, length, name) == 0 &&
         entry[length] == '=';
}

}  // namespace

ProcessOutcome runProcess(const Launch& launch) {
  ProcessOutcome outcome;
  if (launch.argv.empty()) {
    outcome.setUpError = "no program named";
    return outcome;
  }
  // Copies, because execve wants pointers to writable characters. They and the pointer lists are
  // made before fork, since the child must not allocate.
  std::vector<std::string> argv = launch.argv, env = launch.env;
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Unnamed files in memory: nothing to clean up, nothing shared on disk.
  Fd out(::memfd_create("stdout", MFD_CLOEXEC));
  Fd err(::memfd_create("stderr", MFD_CLOEXEC));
  int reportPipe[2] = {-1, -1};
  if (out.get() < 0 || err.get() < 0 || ::pipe2(reportPipe, O_CLOEXEC) != 0) {
    outcome.setUpError = std::string("capture: ") + std::strerror(errno);
    return outcome;
  }
  Fd reportRead(reportPipe[0]);
  Fd reportWrite(reportPipe[1]);

  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out.get(), 1) < 0 ||
        ::dup2(err.get(), 2) < 0) {
      failInChild(reportWrite.get(), "redirect");
    }
    if (launch.prepare) {
      if (const char* step = launch.prepare()) {
        failInChild(reportWrite.get(), step);
      }
    }
    ::execve(argp[0], argp.data(), envp.data());
    // Reached only when execve failed, because on success it does not return.
    failInChild(reportWrite.get(), "exec");
  }
  if (pid < 0) {
    outcome.setUpError = std::string("fork: ") + std::strerror(errno);
    return outcome;
  }
  // The parent must give up its write end, or the read of an empty pipe below would wait forever
  // instead of seeing the end.
  reportWrite.reset();

  int wstatus = 0;
  const auto deadline = started + launch.limit;
  for (;;) {
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    // An interrupted wait is tried again; another error means there is no status to report.
    if (done < 0 && errno != EINTR) {
      outcome.setUpError = std::string("waitpid: ") + std::strerror(errno);
      ::kill(pid, SIGKILL);
      return outcome;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      outcome.isTimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  outcome.elapsed = std::chrono::steady_clock::now() - started;
  // A child that ends by itself between the last poll and the kill still counts as timed out,
  // whatever wstatus says.
  outcome.isExited = !outcome.isTimedOut && WIFEXITED(wstatus);
  if (outcome.isExited) outcome.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);

  // The child has ended, so the pipe holds the whole report or nothing.
  SetUpFailure failure{};
  if (::read(reportRead.get(), &failure, sizeof failure) ==
      static_cast<ssize_t>(sizeof failure)) {
    failure.step[sizeof failure.step - 1] = '\0';
    outcome.setUpError =
        std::string(failure.step) + ": " + std::strerror(failure.error);
    // The exit with 127 in failInChild was recorded above as a normal one; it is undone because
    // the program never ran.
    outcome.isExited = false;
    outcome.status = -1;
  }
  outcome.out = readWhole(out.get());
  outcome.err = readWhole(err.get());
  return outcome;
}

std::vector<std::string> quietEnvironment() {
  static const char* const dropped[] = {"KORV_PHP_OPTS_DEBUG",
                                        "HTTP_PROXY",
                                        "http_proxy",
                                        "HTTPS_PROXY",
                                        "https_proxy",
                                        "NO_PROXY",
                                        "no_proxy",
                                        "ALL_PROXY",
                                        "all_proxy"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // SENTRY_ is matched as a prefix, the names in dropped as whole names.
    bool isDropped = entry.rfind("SENTRY_", 0) == 0;
    for (const char* name : dropped)
      isDropped = isDropped || hasName(entry, name);
    if (!isDropped) env.push_back(entry);
  }
  return env;
}

ProcessOutcome runTool(const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv,
                       Launch launch) {
  launch.argv = {KORV_BINARY};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = quietEnvironment();
  launch.env.insert(launch.env.end(), extraEnv.begin(), extraEnv.end());
  return runProcess(launch);
}

std::string expectedStdout() {
  for (const char* path : {"/etc/os-release", "/etc/system-release"}) {
    if (::access(path, R_OK) == 0) return "";
  }
  return "no release info found in any of [/etc/os-release, "
         "/etc/system-release]\n";
}

}  // namespace testsupport
