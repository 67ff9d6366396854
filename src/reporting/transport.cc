#include "reporting/transport.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "base/diagnostics.h"
#include "reporting/curl_loader.h"
#include "reporting/transport_rules.h"

namespace reporting {
namespace {

using std::chrono::system_clock;

constexpr std::size_t maxWaiting = 30;
// Outcomes no flush has given yet; a process that never flushes keeps no
// more than these.
constexpr std::size_t maxKeptOutcomes = 64;
constexpr std::chrono::milliseconds requestTimeout{30000};
constexpr const char* sslKeyLogVariable = "SSLKEYLOGFILE";

// Why a request did not reach the server, where the transport decides it.
constexpr const char* pausedReason = "sending paused after an HTTP 429 answer";
constexpr const char* noSenderReason = "no sender thread could be started";
constexpr const char* noCurlReason = "libcurl could not be opened";

std::string queueFullReason() {
  return std::to_string(maxWaiting) + " requests were already waiting";
}

// "3 s" for 3000 ms, "300 ms" for 300 ms.
std::string limitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) {
    return std::to_string(limit.count() / 1000) + " s";
  }
  return std::to_string(limit.count()) + " ms";
}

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

  // A request numbered in the order it was handed to enqueue, from 1.
  struct Queued {
    std::uint64_t number = 0;
    std::string host;  // endpointHost of its URL
    Request request;
  };

  // Guarded by queueMutex.
  std::mutex queueMutex;
  std::condition_variable queueChanged;    // a request was queued
  std::condition_variable requestHandled;  // the sender finished one
  std::deque<Queued> queue;
  std::uint64_t handedCount = 0;  // the number of the latest request
  std::uint64_t inFlight = 0;     // the sender's request; 0 when idle
  std::string inFlightHost;
  // The requests not accepted that no flush has given yet, by number; all
  // numbered above givenUpTo, up to which flushes have given everything.
  std::map<std::uint64_t, Undelivered> outcomes;
  std::uint64_t givenUpTo = 0;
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

  // With queueMutex held: keeps what became of request number, unless a
  // flush already gave it.
  void record(std::uint64_t number, std::string host, std::string reason) {
    if (number <= givenUpTo) return;
    outcomes.emplace(number, Undelivered{std::move(host), std::move(reason)});
    if (outcomes.size() > maxKeptOutcomes) outcomes.erase(outcomes.begin());
  }
  // With queueMutex held: no request numbered up to target is waiting or in
  // flight. The queue is in order of number.
  bool isHandledUpTo(std::uint64_t target) const {
    return (inFlight == 0 || inFlight > target) &&
           (queue.empty() || queue.front().number > target);
  }

  void senderLoop();
  // Sends request; gives why it was not accepted, or nothing when the
  // server answered 2xx.
  std::optional<std::string> handle(const Request& request,
                                    const std::vector<std::string>& names);
};

void Transport::State::senderLoop() {
  for (;;) {
    Queued next;
    std::vector<std::string> names;
    {
      std::unique_lock lock(queueMutex);
      queueChanged.wait(lock, [this] { return !queue.empty(); });
      next = std::move(queue.front());
      queue.pop_front();
      inFlight = next.number;
      inFlightHost = next.host;
      names = curlNames;
    }
    std::optional<std::string> problem = handle(next.request, names);
    {
      std::lock_guard lock(queueMutex);
      inFlight = 0;
      if (problem) record(next.number, std::move(next.host), *problem);
    }
    requestHandled.notify_all();
  }
}

std::optional<std::string> Transport::State::handle(
    const Request& request, const std::vector<std::string>& names) {
  if (isBackingOff()) {
    debug("skipped under back-off: " + request.url);
    return pausedReason;
  }
  if (!isCurlTried) {
    isCurlTried = true;
    const CurlLibrary* curl = names.empty() ? loadCurl() : openCurl(names);
    if (curl != nullptr) session = std::make_unique<HttpSession>(*curl);
  }
  if (!session) {
    debug("lost, libcurl could not be opened: " + request.url);
    return noCurlReason;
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
    return hideSecrets(answer.error().message, secrets);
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
  if (answer->status >= 200 && answer->status <= 299) return std::nullopt;
  return "server answered HTTP " + std::to_string(answer->status);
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
  // Read before the queue's lock is taken: the sender takes the back-off
  // lock without it.
  const bool isBackingOff = state->isBackingOff();
  {
    std::lock_guard lock(state->queueMutex);
    const std::uint64_t number = ++state->handedCount;
    std::string host = endpointHost(request.url);
    if (isBackingOff) {
      state->debug("dropped under back-off: " + request.url);
      state->record(number, std::move(host), pausedReason);
      return;
    }
    if (!state->isSenderRunning) {
      state->debug("dropped, no sender thread: " + request.url);
      state->record(number, std::move(host), noSenderReason);
      return;
    }
    if (state->queue.size() >= maxWaiting) {
      state->debug("dropped, queue full: " + request.url);
      state->record(number, std::move(host), queueFullReason());
      return;
    }
    state->queue.push_back({number, std::move(host), std::move(request)});
  }
  state->queueChanged.notify_one();
}

FlushResult Transport::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(state->queueMutex);
  const std::uint64_t target = state->handedCount;
  FlushResult result;
  result.isHandled = state->requestHandled.wait_for(
      lock, limit, [this, target] { return state->isHandledUpTo(target); });
  if (!result.isHandled) {
    const std::string reason = "no answer within " + limitText(limit);
    if (state->inFlight != 0 && state->inFlight <= target) {
      state->record(state->inFlight, state->inFlightHost, reason);
    }
    for (const State::Queued& waiting : state->queue) {
      if (waiting.number > target) break;
      state->record(waiting.number, waiting.host, reason);
    }
  }
  auto& outcomes = state->outcomes;
  for (auto it = outcomes.begin(); it != outcomes.end() && it->first <= target;
       it = outcomes.erase(it)) {
    result.undelivered.push_back(std::move(it->second));
  }
  state->givenUpTo = std::max(state->givenUpTo, target);
  return result;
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
