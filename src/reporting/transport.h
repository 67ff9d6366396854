#ifndef OPTS_REPORTING_TRANSPORT_H_
#define OPTS_REPORTING_TRANSPORT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reporting/delivery.h"
#include "reporting/request.h"

namespace reporting {

// Time as the transport sees it; tests replace it to check back-off.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};
const Clock& systemClock();  // never destroyed

// Delivers requests from one background sender thread.
//
// Lifetime: the constructor starts the sender, which is never joined; the
// state the two share is never freed, so destroying a Transport leaves the
// sender running (the process may end mid-request). The clock must outlive
// every request queued.
//
// Each request:
//   - is posted once, with a 30-second whole-request time-out, never again;
//   - counts as accepted only on an answer 2xx; an answer 429 sets a
//     back-off deadline from Retry-After (a whole number of seconds, an
//     RFC 1123 date, else 60 s) during which requests are dropped;
//   - goes through the proxy HTTPS_PROXY / HTTP_PROXY / NO_PROXY name
//     (either letter case);
//   - is lost when libcurl cannot be opened; the sender opens it at the
//     first request, so a process that sends nothing never loads it.
//
// Environment: the constructor reads it, and removes SSLKEYLOGFILE so that
// libcurl never writes the TLS session keys; call it on the thread that owns
// the environment. With KORV_PHP_OPTS_DEBUG set and not empty, every request,
// answer (the first 64 KiB of its body) and failure is copied to standard
// error, made safe by debugLine: the secret key and the proxies' user-info
// shown as "[redacted]", no URL with its user-info, control bytes as \xHH.
class Transport {
 public:
  explicit Transport(const Clock& clock = systemClock());
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues the request without waiting. Drops it when now is before the
  // back-off deadline or when 30 requests are already waiting.
  void enqueue(Request request);

  // Outcomes: what became of every request that was not accepted waits for
  // the next flush to give it (at most 64 wait, the oldest go first;
  // accepted ones are not kept), its reason made safe by hideSecrets.

  // Waits until every request handed to enqueue before the call was handled
  // (sent, whatever the outcome, or skipped under back-off), at most limit;
  // requests handed over later are not waited for, and nothing is
  // cancelled. Gives whether they were handled in time and which of them
  // were not accepted: dropped, skipped, lost in transfer, answered other
  // than 2xx, or still unanswered at the limit ("no answer within 3 s" for
  // a limit of 3000 ms). Each request's outcome is given once, by the first
  // flush that waits for it; one given as unanswered is not given again.
  FlushResult flush(std::chrono::milliseconds limit);

  // The back-off deadline, for tests; the epoch when none was set.
  std::chrono::system_clock::time_point backoffDeadline() const;

  // For tests: the file names tried, in order, when libcurl is first needed,
  // in place of the usual ones. Takes effect only before the first request
  // is sent.
  void setCurlNamesForTest(std::vector<std::string> fileNames);

  struct State;

 private:
  State* state;  // shared with the sender thread; never freed
};

}  // namespace reporting

#endif  // OPTS_REPORTING_TRANSPORT_H_
