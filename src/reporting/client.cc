/*
 * Sets up a client from options and environment fallbacks, then turns each captured event that is
 * not dropped into one request on the transport's queue. An event is sampled, completed from the
 * options, merged with the scope and run through the processors before it is encoded. The DSN and
 * the transport are both present or both absent, which is why send tests only the transport before
 * it dereferences the DSN.
 */
#include "reporting/client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>

#include "reporting/transport.h"

namespace reporting {

namespace {

std::string environmentOr(const std::string& value, const char* name) {
  if (!value.empty()) return value;
  const char* fromEnvironment = std::getenv(name);
  // std::string must not be built from a null pointer, so an unset variable gives the same empty
  // text as one set to nothing.
  return fromEnvironment == nullptr ? std::string() : fromEnvironment;
}

// Read on first use and kept, so every event of the process names the same
// server; empty when the name cannot be read.
const std::string& hostName() {
  static const std::string* name = [] {
    // The extra zeroed byte lies outside the size passed on, so the name is terminated even if
    // gethostname truncates it.
    char buffer[256 + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return new std::string;
    return new std::string(buffer);
  }();
  return *name;
}

bool sampled(double rate) {
  // Both limits are decided without a draw; in between, a rate of 0.25 keeps a draw of 0.2 and
  // drops one of 0.3.
  if (rate >= 1.0) return true;
  if (rate <= 0.0) return false;
  // One generator per thread, because concurrent calls on a shared one would be a data race.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator) < rate;
}

void putIfAbsent(Context& context, const std::string& key, ContextValue value) {
  context.emplace(key, std::move(value));
}

std::vector<EventProcessor> makeProcessors(
    std::vector<std::string> ignoreErrors) {
  return {
      // Named in the event's list of integrations, as the protocol's clients
      // do; it would give stack frames their source lines, and the tool's
      // messages carry no stack trace, so it passes every event unchanged.
      {"ContextifyFrames", [](Event&) { return true; }},
      {"Environment",
       [](Event& event) {
         for (auto& [name, context] : environmentContexts()) {
           // Merging is per key: a context the event already has keeps its own values and gains
           // only the keys it lacks.
           Context& target = event.contexts[name];
           for (auto& [key, value] : context) putIfAbsent(target, key, value);
         }
         return true;
       }},
      {"Modules",
       [](Event& event) {
         for (const auto& [name, version] : builtModules()) {
           event.modules.emplace(name, version);
         }
         return true;
       }},
      {"IgnoreErrors",
       [ignore = std::move(ignoreErrors)](Event& event) {
         return std::none_of(
             ignore.begin(), ignore.end(), [&](const std::string& text) {
               // An empty text would be found at position 0 of every message and drop every event.
               // The search is case-sensitive: "timeout" drops "read timeout" but not "Timeout".
               return !text.empty() &&
                      event.message.find(text) != std::string::npos;
             });
       }},
  };
}

SdkInfo makeSdk(const std::vector<EventProcessor>& processors) {
  SdkInfo sdk;
  sdk.name = clientName();
  sdk.version = clientVersion();
  for (const EventProcessor& processor : processors) {
    sdk.integrations.push_back(processor.name);
  }
  // Only the reported names are sorted, not the steps: IgnoreErrors is listed before Modules but
  // runs after it.
  std::sort(sdk.integrations.begin(), sdk.integrations.end());
  sdk.packages.push_back({"korv-php-opts:reporting", sdk.version});
  return sdk;
}

}  // namespace

base::Result<std::shared_ptr<Client>> Client::New(ClientOptions options) {
  options.dsn = environmentOr(options.dsn, "SENTRY_DSN");
  options.release = environmentOr(options.release, "SENTRY_RELEASE");
  options.environment =
      environmentOr(options.environment, "SENTRY_ENVIRONMENT");
  if (options.serverName.empty()) options.serverName = hostName();

  std::optional<Dsn> dsn;
  Transport* transport = nullptr;
  if (!options.dsn.empty()) {
    auto parsed = parseDsn(options.dsn);
    // Returning before the transport is made matters, since a transport is never deleted.
    if (!parsed) return parsed.error();
    dsn = std::move(*parsed);
    // Deliberately leaked: its sender thread may still be sending at exit.
    transport = new Transport(systemClock());
  }
  // std::make_shared cannot reach the private constructor.
  return std::shared_ptr<Client>(
      new Client(std::move(options), std::move(dsn), transport));
}

// Members are initialised in the order the class declares them, so options must stay declared
// before processors, and processors before sdk. The parameter is called settings so that options
// in the list means the member, not the moved-from argument.
Client::Client(ClientOptions settings, std::optional<Dsn> parsedDsn,
               Transport* sender)
    : options(std::move(settings)),
      dsn(std::move(parsedDsn)),
      transport(sender),
      processors(makeProcessors(options.ignoreErrors)),
      sdk(makeSdk(processors)) {}

std::optional<std::string> Client::CaptureEvent(Event event,
                                                const Scope* scope) {
  if (!sampled(options.sampleRate)) return std::nullopt;

  if (event.eventId.empty()) event.eventId = newEventId();
  // A timestamp of exactly the clock's epoch counts as unset.
  if (event.timestamp.time_since_epoch().count() == 0) {
    event.timestamp = systemClock().now();
  }
  if (event.serverName.empty()) event.serverName = options.serverName;
  if (event.release.empty()) event.release = options.release;
  if (event.environment.empty()) event.environment = options.environment;
  if (event.platform.empty()) event.platform = platformName;
  if (event.sdk.name.empty()) event.sdk = sdk;

  // Runs before the processors so that they see the scope's data and add only what is still
  // absent.
  if (scope != nullptr) scope->ApplyToEvent(event);
  for (const EventProcessor& processor : processors) {
    if (!processor.process(event)) return std::nullopt;
  }
  send(event);
  return event.eventId;
}

void Client::send(const Event& event) {
  if (transport == nullptr) return;
  Request request;
  request.url = storeEndpoint(*dsn);
  request.headers = {
      {"Content-Type", "application/json"},
      {"X-Sentry-Auth", authHeader(*dsn, systemClock().now())},
  };
  request.body = encodeEvent(event);
  transport->enqueue(std::move(request));
}

FlushResult Client::Flush(std::chrono::milliseconds limit) {
  if (transport == nullptr) return {};
  return transport->flush(limit);
}

}  // namespace reporting
