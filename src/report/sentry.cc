/*
 * Attaches the server identifier, program name and host release fields to the scope of a hub, then
 * passes messages, errors and breadcrumbs on to that hub. newSentryReporter calls
 * NewSentryWrapper, which initialises the client and calls createSentryWrapper to fill the scope.
 * osReleaseInfo() has to be filled before then, because the system tags are read from it once.
 * Capturing, breadcrumbs and contexts need both a hub and Enabled, while tags, the user, Flush and
 * HasDsn need only the hub.
 */
#include "report/sentry.h"

#include <utility>

#include "base/text.h"
#include "report/os.h"
#include "reporting/hub.h"

namespace report {

void SentryWrapper::SetTag(const std::string& key, const std::string& value) {
  if (!hub) return;
  hub->ConfigureScope(
      [&](reporting::Scope& scope) { scope.SetTag(key, value); });
}

void SentryWrapper::setUser(const std::string& id) {
  if (!hub) return;
  reporting::User user;
  user.id = id.empty() ? "N/A" : id;
  // Asks the server to record the address the report came from.
  user.ipAddress = "{{auto}}";
  hub->ConfigureScope([&](reporting::Scope& scope) { scope.SetUser(user); });
}

std::optional<std::string> SentryWrapper::Message(std::string_view text) {
  if (!hub || !Enabled) return std::nullopt;
  return hub->CaptureMessage(text);
}

// An empty list also results when there is no hub or no client, so it does not prove delivery by
// itself; HasDsn gives false in both of those cases.
std::vector<reporting::Undelivered> SentryWrapper::Flush() {
  if (!hub) return {};
  auto client = hub->Client();
  if (!client) return {};
  return client
      ->Flush(
          std::chrono::duration_cast<std::chrono::milliseconds>(flushTimeout))
      .undelivered;
}

bool SentryWrapper::HasDsn() const {
  if (!hub) return false;
  auto client = hub->Client();
  return client && client->GetDsn().has_value();
}

void SentryWrapper::Breadcrumb(std::string_view text) {
  if (!hub || !Enabled) return;
  reporting::Breadcrumb breadcrumb;
  breadcrumb.message = std::string(text);
  hub->AddBreadcrumb(breadcrumb, {});
}

std::optional<std::string> SentryWrapper::Error(const base::Error& error) {
  if (!hub || !Enabled) return std::nullopt;
  return hub->CaptureException(error);
}

void SentryWrapper::PushContext(const std::string& name,
                                reporting::Context context) {
  if (!hub || !Enabled) return;
  hub->ConfigureScope([&](reporting::Scope& scope) {
    scope.SetContext(name, std::move(context));
  });
}

std::optional<std::string> SentryWrapper::Recover(
    std::exception_ptr exception) {
  if (!hub || !Enabled || !exception) return std::nullopt;
  return hub->Recover(std::move(exception));
}

base::Result<SentryWrapper> NewSentryWrapper(const std::string& programName,
                                             const std::string& dsn) {
  reporting::ClientOptions options;
  options.dsn = dsn;
  // A value here means failure, the reverse of base::Result, and it returns before a wrapper
  // exists.
  if (auto error = reporting::Initialise(std::move(options))) return *error;
  return createSentryWrapper(reporting::ClientHub::Current(), programName);
}

SentryWrapper createSentryWrapper(std::shared_ptr<reporting::Hub> hub,
                                  const std::string& programName) {
  SentryWrapper wrapper;
  wrapper.hub = std::move(hub);
  // Only a file that cannot be opened leaves the scope without a user; one
  // that yields no identifier still names the user "N/A".
  if (auto server = getServerId()) wrapper.setUser(*server);
  wrapper.SetTag("name", programName);
  // An ID read from the main release file keeps its case, so ID="CentOS" becomes centos only here.
  wrapper.SetTag("os.name", base::toLower(osReleaseField("ID")));
  wrapper.SetTag("os.version", base::toLower(osReleaseField("VERSION_ID")));
  // Set last, so nothing can be captured through the wrapper before its scope is filled; SetTag
  // and setUser work earlier because they do not test Enabled.
  wrapper.Enabled = true;
  return wrapper;
}

base::Result<Reporter*> newSentryReporter(const std::string& programName,
                                          const std::string& dsn) {
  auto wrapper = NewSentryWrapper(programName, dsn);
  if (!wrapper) return wrapper.error();
  return static_cast<Reporter*>(new SentryWrapper(std::move(*wrapper)));
}

}  // namespace report
