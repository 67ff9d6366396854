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

// Delivers requests from one background sender thread, started by the
// constructor and never joined. The state the two share is never freed, so
// destroying a Transport leaves its sender running (the process may end
// mid-request); the clock must outlive every request queued.
//
// Per request: a 30-second whole-request time-out; no retry; an answer 429
// sets a back-off deadline from Retry-After (a whole number of seconds, an
// RFC 1123 date, else 60 s) during which requests are dropped. Only an
// answer 2xx counts as accepted; what became of every other request waits
// for the next flush to give it (at most 64 wait, the oldest go first;
// accepted ones are not kept), with its reason made safe by hideSecrets
// (the secret key and the proxies' user-info hidden). libcurl is
// opened at run time by the sender, so a process that sends nothing never
// loads it; without it every request is lost. Proxies come from
// HTTPS_PROXY / HTTP_PROXY / NO_PROXY (either letter case). With
// KORV_PHP_OPTS_DEBUG set and not empty, every request and answer (its
// first 64 KiB of body) is copied to standard error, and so is every
// failure: the secret key and the proxies' user-info are shown as
// "[redacted]", no URL keeps its user-info, and bytes outside printable
// ASCII are written as \xHH (debugLine). The constructor reads the
// environment, and removes SSLKEYLOGFILE from it so that libcurl never
// writes the TLS session keys; call it on the thread that owns the
// environment.
class Transport {
 public:
  explicit Transport(const Clock& clock = systemClock());
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues the request without waiting. Drops it when now is before the
  // back-off deadline or when 30 requests are already waiting.
  void enqueue(Request request);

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
