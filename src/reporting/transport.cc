#include "reporting/transport.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "base/diagnostics.h"
#include "reporting/curl_loader.h"
#include "reporting/transport_rules.h"

namespace reporting {
namespace {

using std::chrono::system_clock;

constexpr std::size_t maxWaiting = 30;
constexpr std::chrono::milliseconds requestTimeout{30000};
constexpr const char* sslKeyLogVariable = "SSLKEYLOGFILE";

class SystemClock final : public Clock {
 public:
  system_clock::time_point now() const override { return system_clock::now(); }
};

// What the debug switch writes: lines made safe by debugLine, written with
// one write so that copies from two threads do not interleave.
class DebugCopy {
 public:
  explicit DebugCopy(const std::vector<std::string>& hiddenTexts)
      : secrets(hiddenTexts) {}

  DebugCopy& line(std::string_view text) { return line(text, secrets); }
  DebugCopy& line(std::string_view text,
                  const std::vector<std::string>& hidden) {
    out += debugLine(text, hidden);
    out += '\n';
    return *this;
  }
  void write() const {
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }

 private:
  const std::vector<std::string>& secrets;
  std::string out;
};

// The secret key ends the auth header and is hidden exactly there, so that
// a short one does not also hide part of a pair's name.
void describeRequest(const Request& request,
                     const std::vector<std::string>& proxySecrets,
                     DebugCopy& copy) {
  copy.line("korv-php-opts debug: request").line("POST " + request.url);
  for (const auto& [name, value] : request.headers) {
    if (!isSameHeaderName(name, "X-Sentry-Auth")) {
      copy.line(name + ": " + value);
      continue;
    }
    const std::string_view secret = authSecret(value);
    std::string shown =
        name + ": " + value.substr(0, value.size() - secret.size());
    if (!secret.empty()) shown += "[redacted]";
    copy.line(shown, proxySecrets);
  }
  copy.line("").line(request.body);
}

void describeAnswer(const HttpAnswer& answer,
                    const std::vector<std::string>& secrets, DebugCopy& copy) {
  copy.line("korv-php-opts debug: answer").line(answer.statusLine);
  for (const auto& [name, value] : answer.headers) {
    copy.line(name + ": " + value);
  }
  copy.line("").line(debugBodyPrefix(answer.body, secrets, debugBodyLimit));
}

// Enough of an answer's body that a secret running past the shown part is
// still seen whole, and hidden.
std::size_t keptForDebug(const std::vector<std::string>& secrets) {
  std::size_t longest = 0;
  for (const std::string& secret : secrets) {
    longest = std::max(longest, secret.size());
  }
  return debugBodyLimit + longest;
}

}  // namespace

const Clock& systemClock() {
  // Leaked: a sender thread may read it while the process exits.
  static const Clock* const clock = new SystemClock;
  return *clock;
}

struct Transport::State {
  // Set at construction, read-only afterwards.
  const Clock* clock = nullptr;
  ProxyEnv proxies;
  bool isDebug = false;
  std::vector<std::string> proxySecrets;  // hidden from the debug copy

  // Guarded by queueMutex.
  std::mutex queueMutex;
  std::condition_variable queueChanged;    // a request was queued
  std::condition_variable requestHandled;  // handledCount grew
  std::deque<Request> queue;
  std::uint64_t queuedCount = 0;
  std::uint64_t handledCount = 0;
  bool isSenderRunning = false;
  std::vector<std::string> curlNames;  // empty: the process's libcurl

  // Read under the shared side, written under the exclusive side.
  mutable std::shared_mutex backoffMutex;
  system_clock::time_point backoffDeadline;

  // The sender thread's own.
  bool isCurlTried = false;
  std::unique_ptr<HttpSession> session;  // null when libcurl is missing

  bool isBackingOff() const {
    const system_clock::time_point now = clock->now();
    std::shared_lock lock(backoffMutex);
    return now < backoffDeadline;
  }

  void debug(const std::string& text) const { debug(text, proxySecrets); }
  void debug(const std::string& text,
             const std::vector<std::string>& secrets) const {
    if (isDebug) {
      DebugCopy(secrets).line("korv-php-opts debug: " + text).write();
    }
  }

  void senderLoop();
  void handle(const Request& request, const std::vector<std::string>& names);
};

void Transport::State::senderLoop() {
  for (;;) {
    Request request;
    std::vector<std::string> names;
    {
      std::unique_lock lock(queueMutex);
      queueChanged.wait(lock, [this] { return !queue.empty(); });
      request = std::move(queue.front());
      queue.pop_front();
      names = curlNames;
    }
    handle(request, names);
    {
      std::lock_guard lock(queueMutex);
      ++handledCount;
    }
    requestHandled.notify_all();
  }
}

void Transport::State::handle(const Request& request,
                              const std::vector<std::string>& names) {
  if (isBackingOff()) {
    debug("skipped under back-off: " + request.url);
    return;
  }
  if (!isCurlTried) {
    isCurlTried = true;
    const CurlLibrary* curl = names.empty() ? loadCurl() : openCurl(names);
    if (curl != nullptr) session = std::make_unique<HttpSession>(*curl);
  }
  if (!session) {
    debug("lost, libcurl could not be opened: " + request.url);
    return;
  }
  std::vector<std::string> secrets = proxySecrets;
  for (const auto& [name, value] : request.headers) {
    if (isSameHeaderName(name, "X-Sentry-Auth")) {
      secrets.emplace_back(authSecret(value));
    }
  }
  if (isDebug) {
    DebugCopy copy(secrets);
    describeRequest(request, proxySecrets, copy);
    copy.write();
  }
  PostOptions options;
  options.proxy = proxyFor(request.url, proxies);
  options.timeout = requestTimeout;
  if (isDebug) options.keptBody = keptForDebug(secrets);
  auto answer = session->post(request, options);
  if (!answer) {
    debug("failed: " + answer.error().message, secrets);
    return;
  }
  if (isDebug) {
    DebugCopy copy(secrets);
    describeAnswer(*answer, secrets, copy);
    copy.write();
  }
  if (answer->status == 429) {
    const system_clock::time_point deadline =
        backoffUntil(answer->header("Retry-After"), clock->now());
    std::unique_lock lock(backoffMutex);
    backoffDeadline = deadline;
  }
}

Transport::Transport(const Clock& clock) : state(new State) {
  // The environment is read here, on the caller's thread, and never again:
  // the sender must not race with a change to it.
  state->clock = &clock;
  state->proxies = readProxyEnv();
  for (const std::string* proxy :
       {&state->proxies.httpsProxy, &state->proxies.httpProxy}) {
    state->proxySecrets.emplace_back(proxyUserInfo(*proxy));
  }
  state->isDebug = base::isDebugEnabled();
  // libcurl would write every TLS session key to this file, so that anyone
  // holding a capture could read the secret key sent in X-Sentry-Auth. It
  // reads the variable when the sender first opens it, which is after this.
  ::unsetenv(sslKeyLogVariable);
  // The state is leaked and the thread never joined: the sender may be in a
  // transfer when the process exits, and must find everything still there.
  try {
    std::thread(&State::senderLoop, state).detach();
    state->isSenderRunning = true;
  } catch (const std::exception&) {
    // Without a sender every request is dropped, as when the queue is full.
  }
}

void Transport::enqueue(Request request) {
  if (state->isBackingOff()) {
    state->debug("dropped under back-off: " + request.url);
    return;
  }
  {
    std::lock_guard lock(state->queueMutex);
    if (!state->isSenderRunning) {
      state->debug("dropped, no sender thread: " + request.url);
      return;
    }
    if (state->queue.size() >= maxWaiting) {
      state->debug("dropped, queue full: " + request.url);
      return;
    }
    state->queue.push_back(std::move(request));
    ++state->queuedCount;
  }
  state->queueChanged.notify_one();
}

bool Transport::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(state->queueMutex);
  const std::uint64_t target = state->queuedCount;
  return state->requestHandled.wait_for(
      lock, limit, [this, target] { return state->handledCount >= target; });
}

system_clock::time_point Transport::backoffDeadline() const {
  std::shared_lock lock(state->backoffMutex);
  return state->backoffDeadline;
}

void Transport::setCurlNamesForTest(std::vector<std::string> fileNames) {
  std::lock_guard lock(state->queueMutex);
  state->curlNames = std::move(fileNames);
}

}  // namespace reporting
