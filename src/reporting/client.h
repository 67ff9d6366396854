#ifndef OPTS_REPORTING_CLIENT_H_
#define OPTS_REPORTING_CLIENT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "reporting/delivery.h"
#include "reporting/dsn.h"
#include "reporting/event.h"
#include "reporting/scope.h"

namespace reporting {

class Transport;

// The protocol's platform identifier of this client.
inline constexpr const char* platformName = "native";

// How a client is set up. An empty text takes its fallback when the client
// is made.
struct ClientOptions {
  std::string dsn{};          // else SENTRY_DSN; still empty: nothing is sent
  std::string release{};      // else SENTRY_RELEASE
  std::string environment{};  // else SENTRY_ENVIRONMENT
  std::string serverName{};   // else the host name, read once per process
  double sampleRate = 1.0;    // share of events sent; 1.0 sends every one
  // A message holding any of these texts is dropped.
  std::vector<std::string> ignoreErrors{};
};

// A step that every captured event passes through, in order. It may change
// the event; false drops it.
struct EventProcessor {
  std::string name;
  std::function<bool(Event&)> process;
};

// Turns captured events into requests for its transport. Made by New and
// shared by the hubs it is bound to; its transport is never destroyed, so a
// request in flight may outlive the client. Capturing may be called from any
// thread and never waits for the network.
class Client {
 public:
  // Applies the fallbacks of ClientOptions, parses the DSN (a refusal is the
  // DSN's error, and nothing is made) and, only when there is a DSN, makes
  // the transport, which starts its background sender.
  static base::Result<std::shared_ptr<Client>> New(ClientOptions options);

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The options after the fallbacks.
  const ClientOptions& Options() const { return options; }
  // None when the client sends nothing.
  const std::optional<Dsn>& GetDsn() const { return dsn; }

  // Samples the event, fills in its identifier, timestamp, server name,
  // release, environment, platform and sdk where they are empty, applies
  // scope (may be null), runs the event processors and hands the event to
  // the transport. Gives the event identifier, or none when sampling or a
  // processor dropped the event; an event dropped for want of a DSN, by the
  // transport or lost in delivery keeps its identifier.
  std::optional<std::string> CaptureEvent(Event event, const Scope* scope);

  // Waits at most limit for the transport to handle every request handed
  // over before the call, and gives what became of them (Transport::flush);
  // at once, with nothing undelivered, without a transport.
  FlushResult Flush(std::chrono::milliseconds limit);

 private:
  Client(ClientOptions options, std::optional<Dsn> dsn, Transport* transport);
  void send(const Event& event);

  // Set at construction, read-only afterwards.
  const ClientOptions options;
  const std::optional<Dsn> dsn;
  Transport* const transport;  // null without a DSN; never deleted
  const std::vector<EventProcessor> processors;
  const SdkInfo sdk;
};

}  // namespace reporting

#endif  // OPTS_REPORTING_CLIENT_H_
