#ifndef OPTS_REPORT_SENTRY_H_
#define OPTS_REPORT_SENTRY_H_

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "report/reporter.h"
#include "reporting/hub.h"
#include "reporting/scope.h"

// The tool's thin wrapper over the Sentry client: a scope that names the
// server and the host's system, one message per drifted run, and a bounded
// wait for its delivery.
namespace report {

// The longest the final flush waits for delivery.
inline constexpr std::chrono::nanoseconds flushTimeout{3'000'000'000};

// Built once in report mode and used only from the main thread. The hub is
// shared with the whole process: tags and user set here stay on its scope.
// It is report mode's Reporter.
struct SentryWrapper : Reporter {
  bool Enabled = false;  // true once built; Messagef sends only while true
  std::shared_ptr<reporting::Hub> hub;

  // Sets the scope's tag key to value (a later value replaces an earlier).
  void SetTag(const std::string& key, const std::string& value);
  // Makes the scope's user {id, ip_address "{{auto}}"}; an empty id is
  // replaced by "N/A".
  void setUser(const std::string& id);

  // Formats with base::formatText and, while Enabled, captures the text as
  // a message. Gives the event identifier, or none when nothing was
  // captured.
  template <class... Texts>
  std::optional<std::string> Messagef(std::string_view format,
                                      const Texts&... values) {
    const std::string_view views[] = {std::string_view(values)...,
                                      std::string_view()};
    return Message(
        base::formatText(format, std::span(views, sizeof...(values))));
  }
  std::optional<std::string> Messagef(std::string_view format,
                                      std::string_view value) override {
    return Messagef<std::string_view>(format, value);
  }
  // Captures text unformatted, while Enabled.
  std::optional<std::string> Message(std::string_view text);

  // Waits at most flushTimeout for the client to deliver what it was
  // handed, and gives what of it the server did not accept. Runs whether or
  // not Enabled.
  std::vector<reporting::Undelivered> Flush() override;
  // Whether the hub's client has a DSN.
  bool HasDsn() const override;

  // The operations below are not used by the tool; they act only while
  // Enabled, except the two switches.
  void Breadcrumb(std::string_view text);
  void DisableReporting() { Enabled = false; }
  void EnableReporting() { Enabled = true; }
  std::optional<std::string> Error(const base::Error& error);
  template <class... Texts>
  std::optional<std::string> Errorf(std::string_view format,
                                    const Texts&... values) {
    const std::string_view views[] = {std::string_view(values)...,
                                      std::string_view()};
    return Error(base::plainError(
        base::formatText(format, std::span(views, sizeof...(values)))));
  }
  // Puts a named context on the scope; every later event carries it.
  void PushContext(const std::string& name, reporting::Context context);
  // Captures a caught exception; none for a null pointer.
  std::optional<std::string> Recover(std::exception_ptr exception);
};

// Initialises the client with dsn as its only setting (empty: the client's
// own fallback) and builds the wrapper over the process-wide hub. A DSN the
// client refuses gives its error unchanged and no wrapper.
base::Result<SentryWrapper> NewSentryWrapper(const std::string& programName,
                                             const std::string& dsn);

// Builds the wrapper over hub: the server identifier as the user (no user
// when the identity file cannot be opened), then the tags "name" =
// programName, "os.name" and "os.version" = the lower-cased release fields
// "ID" and "VERSION_ID" (empty when absent). Never fails; sends nothing.
SentryWrapper createSentryWrapper(std::shared_ptr<reporting::Hub> hub,
                                  const std::string& programName);

// NewSentryWrapper as report mode's Reporter; it is never deleted.
base::Result<Reporter*> newSentryReporter(const std::string& programName,
                                          const std::string& dsn);

}  // namespace report

#endif  // OPTS_REPORT_SENTRY_H_
