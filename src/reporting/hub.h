#ifndef OPTS_REPORTING_HUB_H_
#define OPTS_REPORTING_HUB_H_

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "reporting/client.h"
#include "reporting/scope.h"

namespace reporting {

// The hub's operations as the error-reporting wrapper sees them, so that it
// can be given another hub.
class Hub {
 public:
  virtual ~Hub() = default;
  virtual void AddBreadcrumb(const Breadcrumb& breadcrumb,
                             const BreadcrumbHint& hint) = 0;
  virtual std::optional<std::string> CaptureException(
      const base::Error& error) = 0;
  // The event identifier, or none when the hub has no client or the event
  // was dropped before it reached the transport.
  virtual std::optional<std::string> CaptureMessage(std::string_view text) = 0;
  virtual std::shared_ptr<reporting::Client> Client() const = 0;
  virtual std::shared_ptr<Hub> Clone() const = 0;
  // Runs action on the hub's scope before returning.
  virtual void ConfigureScope(const std::function<void(Scope&)>& action) = 0;
  virtual std::optional<std::string> Recover(std::exception_ptr exception) = 0;
};

// A client and the scope its events carry. The process-wide hub is
// CurrentHub(); other hubs come from Clone. Every operation may be called
// from any thread.
class ClientHub : public Hub {
 public:
  ClientHub() = default;  // no client, empty scope
  ClientHub(const ClientHub&) = delete;
  ClientHub& operator=(const ClientHub&) = delete;

  // The process-wide hub: made on first use, never destroyed.
  static ClientHub& CurrentHub();

  // The process-wide hub as a Hub that is never destroyed.
  static std::shared_ptr<Hub> Current();

  // Events captured from now on go to client (null: they are dropped).
  void BindClient(std::shared_ptr<reporting::Client> client);
  std::shared_ptr<reporting::Client> Client() const override;

  // Runs action on the scope before returning.
  void ConfigureScope(const std::function<void(Scope&)>& action) override;

  // Captures a message event of level "info". Gives its identifier, or none
  // when there is no client or the event was dropped before it reached the
  // transport.
  std::optional<std::string> CaptureMessage(std::string_view text) override;
  // The same with level "error" and the error's message as the text.
  std::optional<std::string> CaptureException(
      const base::Error& error) override;
  // Captures a caught exception as CaptureException does, with what() as its
  // text when it is a std::exception; none for a null pointer.
  std::optional<std::string> Recover(std::exception_ptr exception) override;

  // Keeps the breadcrumb on the scope, timestamped now when it has no time;
  // ignored without a client.
  void AddBreadcrumb(const Breadcrumb& breadcrumb,
                     const BreadcrumbHint& hint) override;

  // A hub with the same client and a copy of the scope.
  std::shared_ptr<Hub> Clone() const override;

 private:
  ClientHub(std::shared_ptr<reporting::Client> bound, const Scope& copied)
      : client(std::move(bound)), scope(copied) {}
  std::optional<std::string> capture(std::string level, std::string_view text);

  mutable std::mutex clientMutex;
  std::shared_ptr<reporting::Client> client;  // guarded by clientMutex
  Scope scope;                                // has its own lock
};

// Makes a client from options and binds it to the process-wide hub. A DSN
// that cannot be parsed gives its error, and nothing is set up; no DSN at
// all is no error (events are then dropped). A later call binds a new
// client; the earlier one's transport stays alive, idle.
base::Status Initialise(ClientOptions options);

}  // namespace reporting

#endif  // OPTS_REPORTING_HUB_H_
