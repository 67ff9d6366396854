#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace bench {
namespace {

bool isDroppedVariable(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  std::size_t len =
      eq ? static_cast<std::size_t>(eq - entry) : std::strlen(entry);
  if (len >= 7 && strncasecmp(entry, "SENTRY_", 7) == 0) return true;
  return len >= 6 && strncasecmp(entry + len - 6, "_PROXY", 6) == 0;
}

// Made once, before any server thread exists.
const std::vector<std::string>& childEnvironment() {
  static const std::vector<std::string> env = [] {
    std::vector<std::string> kept;
    for (char** e = environ; *e != nullptr; ++e)
      if (!isDroppedVariable(*e)) kept.emplace_back(*e);
    return kept;
  }();
  return env;
}

std::string errnoText(const std::string& what, const std::string& path,
                      int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

base::Result<RunResult> runProcess(const RunSpec& spec) {
  if (spec.argv.empty()) return base::plainError("no program to run");
  std::vector<char*> argv;
  for (const std::string& a : spec.argv)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : childEnvironment())
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, spec.stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, spec.stderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  RunResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int err =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return base::plainError(errnoText("spawn", spec.argv[0], err));

  // A pidfd turns the bounded wait into one poll, with no sleeping loop to
  // blur start-up figures; without one (old kernels) wait4 is polled.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto deadline = start + spec.limit;
  int status = 0;
  rusage usage{};
  bool reaped = false;
  while (!reaped) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) > 0) break;
    } else {
      pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
      if (got == pid)
        reaped = true;
      else
        ::usleep(200);
    }
  }
  while (!reaped) {
    if (::wait4(pid, &status, 0, &usage) == pid)
      reaped = true;
    else if (errno != EINTR)
      break;
  }
  result.wall = std::chrono::steady_clock::now() - start;
  if (pidfd >= 0) ::close(pidfd);
  result.peakRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

base::Result<RunResult> runLaunched(const std::string& launcherPath,
                                    const std::string& resultPath,
                                    const RunSpec& spec) {
  RunSpec outer;
  outer.argv = {launcherPath, std::to_string(spec.limit.count()),
                spec.stdoutPath, spec.stderrPath};
  outer.argv.insert(outer.argv.end(), spec.argv.begin(), spec.argv.end());
  outer.stdoutPath = resultPath;
  outer.stderrPath = resultPath + ".err";
  outer.limit = spec.limit + std::chrono::seconds(10);
  auto launched = runProcess(outer);
  if (!launched) return launched.error();
  std::FILE* in = std::fopen(resultPath.c_str(), "r");
  int status = 0, timedOut = 0;
  long long wall = 0;
  long peak = 0;
  int got =
      in ? std::fscanf(in, "%d %d %lld %ld", &status, &timedOut, &wall, &peak)
         : 0;
  if (in) std::fclose(in);
  if (launched->exitStatus != 0 || got != 4) {
    std::string why;
    if (std::FILE* err = std::fopen(outer.stderrPath.c_str(), "r")) {
      char line[512] = {0};
      if (std::fgets(line, sizeof line, err)) why = line;
      std::fclose(err);
      while (!why.empty() && why.back() == '\n') why.pop_back();
    }
    if (why.empty())
      why = "launcher exit status " + std::to_string(launched->exitStatus);
    return base::plainError(why);
  }
  RunResult result;
  result.exitStatus = status;
  result.timedOut = timedOut != 0;
  result.wall = std::chrono::nanoseconds(wall);
  result.peakRssKiB = peak;
  return result;
}

int launcherMain(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s LIMIT_MS STDOUT STDERR PROGRAM [ARGS...]\n",
                 argv[0]);
    return 2;
  }
  RunSpec spec;
  spec.limit = std::chrono::milliseconds(std::atoll(argv[1]));
  spec.stdoutPath = argv[2];
  spec.stderrPath = argv[3];
  spec.argv.assign(argv + 4, argv + argc);
  auto result = runProcess(spec);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  std::printf("%d %d %lld %ld\n", result->exitStatus, result->timedOut ? 1 : 0,
              static_cast<long long>(result->wall.count()), result->peakRssKiB);
  return 0;
}

base::Status copyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::plainError(errnoText("open", from, errno));
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return base::plainError(errnoText("create", to, e));
  }
  base::Status status;
  for (;;) {
    ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = base::plainError(errnoText("copy to", to, errno));
      break;
    }
    if (n == 0) break;
  }
  ::close(in);
  if (::close(out) != 0 && !status)
    status = base::plainError(errnoText("close", to, errno));
  return status;
}

long long fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

long selfPeakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace bench
