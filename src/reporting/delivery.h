#ifndef OPTS_REPORTING_DELIVERY_H_
#define OPTS_REPORTING_DELIVERY_H_

#include <string>
#include <vector>

namespace reporting {

// A request that the server did not accept, in words that are safe to show:
// neither holds the DSN's secret key or a proxy's user-info.
struct Undelivered {
  // Where it was going: the endpoint's host, and its port when the URL
  // names one ("sentry.example.com", "127.0.0.1:9000", "[::1]:9000").
  std::string host;
  // Why it was not accepted, e.g. "server answered HTTP 500",
  // "no answer within 3 s", or libcurl's description of a failed transfer.
  std::string reason;
};

// What a flush found out about the requests handed over before it.
struct FlushResult {
  // Every one of them was handled (sent, whatever the outcome, or dropped)
  // within the limit.
  bool isHandled = true;
  // Those of them that were not accepted, in the order they were handed
  // over; one still queued or in flight when the limit passed is here as
  // "no answer within LIMIT".
  std::vector<Undelivered> undelivered;
};

}  // namespace reporting

#endif  // OPTS_REPORTING_DELIVERY_H_
