#include "testkit/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace testkit {
namespace {

// What a child whose preparation failed sends back before it exits.
struct SetUpFailure {
  char step[64];
  int error;
};

[[noreturn]] void failInChild(int reportFd, const char* step) {
  SetUpFailure failure{};
  failure.error = errno;
  for (std::size_t i = 0; step[i] != '\0' && i + 1 < sizeof failure.step; ++i) {
    failure.step[i] = step[i];
  }
  [[maybe_unused]] const ssize_t ignored =
      ::write(reportFd, &failure, sizeof failure);
  _exit(127);
}

std::string readWhole(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

class Fd {
 public:
  explicit Fd(int descriptor = -1) : fd(descriptor) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd; }
  void reset(int descriptor = -1) {
    if (fd >= 0) ::close(fd);
    fd = descriptor;
  }

 private:
  int fd;
};

// The child's end of one output stream: the file at path, or the memory
// file the parent reads it back from.
struct Stream {
  const char* path = nullptr;
  Fd memory;
};

bool openStream(Stream& stream, const std::string& path, const char* name) {
  if (!path.empty()) {
    stream.path = path.c_str();
    return true;
  }
  // Unnamed files in memory: nothing to clean up, nothing shared on disk.
  stream.memory.reset(::memfd_create(name, MFD_CLOEXEC));
  return stream.memory.get() >= 0;
}

// In the child: the stream onto descriptor target.
bool redirect(const Stream& stream, int target) {
  if (stream.path == nullptr) return ::dup2(stream.memory.get(), target) >= 0;
  const int fd =
      ::open(stream.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd >= 0 && ::dup2(fd, target) >= 0;
}

// Starts the child with posix_spawn, which shares this process's memory
// until exec instead of copying its page tables: 0.1 ms less per run, which
// start-up figures notice. Gives the child, or -1 with error set.
pid_t spawnChild(std::vector<char*>& argp, std::vector<char*>& envp,
                 const Stream& out, const Stream& err, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::pair<const Stream*, int> streams[] = {{&out, 1}, {&err, 2}};
  for (const auto& [stream, target] : streams) {
    if (stream->path == nullptr)
      posix_spawn_file_actions_adddup2(&actions, stream->memory.get(), target);
    else
      posix_spawn_file_actions_addopen(&actions, target, stream->path,
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed == 0) return pid;
  error = std::string("spawn: ") + std::strerror(failed);
  return -1;
}

// Starts the child with fork, for a launch with a prepare step to run in
// it; a failed step or exec is reported through reportWrite.
pid_t forkChild(const Launch& launch, std::vector<char*>& argp,
                std::vector<char*>& envp, const Stream& out, const Stream& err,
                const Fd& reportWrite) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || ::dup2(in, 0) < 0 || !redirect(out, 1) || !redirect(err, 2)) {
    failInChild(reportWrite.get(), "redirect");
  }
  if (const char* step = launch.prepare()) {
    failInChild(reportWrite.get(), step);
  }
  ::execve(argp[0], argp.data(), envp.data());
  failInChild(reportWrite.get(), "exec");
}

// Waits for the child until deadline, killing it then. A pidfd makes the
// wait one poll, with no sleeping loop to blur start-up figures; without
// one (old kernels) wait4 is polled.
bool waitFor(pid_t pid, std::chrono::steady_clock::time_point deadline,
             int& wstatus, rusage& usage) {
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool isTimedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      isTimedOut = true;
      break;
    }
    if (pidfd.get() >= 0) {
      pollfd ready{pidfd.get(), POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) break;
    } else {
      const pid_t done = ::wait4(pid, &wstatus, WNOHANG, &usage);
      if (done == pid) return false;
      if (done < 0 && errno != EINTR) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  while (::wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  return isTimedOut;
}

bool isDropped(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  const std::size_t length =
      eq ? static_cast<std::size_t>(eq - entry) : std::strlen(entry);
  const auto is = [&](const char* name) {
    return length == std::strlen(name) &&
           std::strncmp(entry, name, length) == 0;
  };
  return is("KORV_PHP_OPTS_DEBUG") ||
         (length >= 7 && strncasecmp(entry, "SENTRY_", 7) == 0) ||
         (length >= 6 && strncasecmp(entry + length - 6, "_PROXY", 6) == 0);
}

}  // namespace

ProcessOutcome runProcess(const Launch& launch) {
  ProcessOutcome outcome;
  if (launch.argv.empty()) {
    outcome.setUpError = "no program named";
    return outcome;
  }
  std::vector<std::string> argv = launch.argv, env = launch.env;
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  Stream out, err;
  int reportPipe[2] = {-1, -1};
  if (!openStream(out, launch.stdoutPath, "stdout") ||
      !openStream(err, launch.stderrPath, "stderr") ||
      ::pipe2(reportPipe, O_CLOEXEC) != 0) {
    outcome.setUpError = std::string("capture: ") + std::strerror(errno);
    return outcome;
  }
  Fd reportRead(reportPipe[0]);
  Fd reportWrite(reportPipe[1]);

  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = launch.prepare
                        ? forkChild(launch, argp, envp, out, err, reportWrite)
                        : spawnChild(argp, envp, out, err, outcome.setUpError);
  if (pid < 0) {
    if (outcome.setUpError.empty())
      outcome.setUpError = std::string("fork: ") + std::strerror(errno);
    return outcome;
  }
  reportWrite.reset();

  int wstatus = 0;
  rusage usage{};
  outcome.isTimedOut = waitFor(pid, started + launch.limit, wstatus, usage);
  outcome.elapsed = std::chrono::steady_clock::now() - started;
  outcome.peakRssKiB = usage.ru_maxrss;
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
    outcome.isExited = false;
    outcome.status = -1;
  }
  if (out.path == nullptr) outcome.out = readWhole(out.memory.get());
  if (err.path == nullptr) outcome.err = readWhole(err.memory.get());
  return outcome;
}

std::vector<std::string> quietEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!isDropped(*e)) env.emplace_back(*e);
  }
  return env;
}

}  // namespace testkit
