#include "report/sentry.h"

#include <utility>

#include "base/text.h"
#include "report/os.h"
#include "reporting/hub.h"

namespace report {

namespace {

// Hub over one of the client's hubs.
class ClientHubAdapter : public Hub {
 public:
  explicit ClientHubAdapter(std::shared_ptr<reporting::ClientHub> wrapped)
      : hub(std::move(wrapped)) {}

  void AddBreadcrumb(const reporting::Breadcrumb& breadcrumb,
                     const reporting::BreadcrumbHint& hint) override {
    hub->AddBreadcrumb(breadcrumb, hint);
  }
  std::optional<std::string> CaptureException(
      const base::Error& error) override {
    return hub->CaptureException(error);
  }
  std::optional<std::string> CaptureMessage(std::string_view text) override {
    return hub->CaptureMessage(text);
  }
  std::shared_ptr<reporting::Client> Client() override { return hub->Client(); }
  std::shared_ptr<Hub> Clone() override {
    return std::make_shared<ClientHubAdapter>(
        std::shared_ptr<reporting::ClientHub>(hub->Clone()));
  }
  void ConfigureScope(
      const std::function<void(reporting::Scope&)>& action) override {
    hub->ConfigureScope(action);
  }
  std::optional<std::string> Recover(std::exception_ptr exception) override {
    return hub->Recover(std::move(exception));
  }

 private:
  std::shared_ptr<reporting::ClientHub> hub;
};

// The driver's seam over a wrapper that lives until the process ends.
class SentryReporter : public Reporter {
 public:
  explicit SentryReporter(SentryWrapper built) : wrapper(std::move(built)) {}
  void Messagef(std::string_view format, std::string_view value) override {
    (void)wrapper.Messagef(format, value);
  }
  void Flush() override { wrapper.Flush(); }

 private:
  SentryWrapper wrapper;
};

}  // namespace

std::shared_ptr<Hub> currentHub() {
  // The process-wide hub is never destroyed, so the pointer owns nothing.
  static const auto* hub = new std::shared_ptr<Hub>(
      std::make_shared<ClientHubAdapter>(std::shared_ptr<reporting::ClientHub>(
          &reporting::ClientHub::CurrentHub(), [](reporting::ClientHub*) {})));
  return *hub;
}

std::string formatText(std::string_view format,
                       std::span<const std::string_view> values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == values.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const std::string_view value = values[next++];
    if (verb == 's' || verb == 'v') {
      out += value;
    } else if (verb == 'q') {
      out += base::quote(value);
    } else {
      out += "%!";
      out += verb;
      out += "(string=";
      out += value;
      out += ')';
    }
  }
  if (next < values.size()) {
    out += "%!(EXTRA ";
    for (std::size_t i = next; i < values.size(); ++i) {
      if (i != next) out += ", ";
      out += "string=";
      out += values[i];
    }
    out += ')';
  }
  return out;
}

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

void SentryWrapper::Flush() {
  if (!hub) return;
  if (auto client = hub->Client()) {
    (void)client->Flush(
        std::chrono::duration_cast<std::chrono::milliseconds>(flushTimeout));
  }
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
  if (auto error = reporting::Initialise(std::move(options))) return *error;
  return createSentryWrapper(currentHub(), programName);
}

SentryWrapper createSentryWrapper(std::shared_ptr<Hub> hub,
                                  const std::string& programName) {
  SentryWrapper wrapper;
  wrapper.hub = std::move(hub);
  // Only a file that cannot be opened leaves the scope without a user; one
  // that yields no identifier still names the user "N/A".
  const ServerIdResult server = getServerId();
  if (!server.error) wrapper.setUser(server.id);
  wrapper.SetTag("name", programName);
  wrapper.SetTag("os.name", base::toLower(osReleaseField("ID")));
  wrapper.SetTag("os.version", base::toLower(osReleaseField("VERSION_ID")));
  wrapper.Enabled = true;
  return wrapper;
}

base::Result<Reporter*> newSentryReporter(const std::string& programName,
                                          const std::string& dsn) {
  auto wrapper = NewSentryWrapper(programName, dsn);
  if (!wrapper) return wrapper.error();
  return static_cast<Reporter*>(new SentryReporter(std::move(*wrapper)));
}

}  // namespace report
