#include "reporting/hub.h"

#include <utility>

#include "reporting/transport.h"

namespace reporting {

Hub& Hub::CurrentHub() {
  // Never destroyed: the sender thread and exit handlers may still use it.
  static Hub* hub = new Hub;
  return *hub;
}

void Hub::BindClient(std::shared_ptr<reporting::Client> newClient) {
  std::lock_guard lock(clientMutex);
  client = std::move(newClient);
}

std::shared_ptr<Client> Hub::Client() const {
  std::lock_guard lock(clientMutex);
  return client;
}

void Hub::ConfigureScope(const std::function<void(Scope&)>& action) {
  action(scope);
}

std::optional<std::string> Hub::capture(std::string level,
                                        std::string_view text) {
  auto bound = Client();
  if (!bound) return std::nullopt;
  Event event;
  event.level = std::move(level);
  event.message = std::string(text);
  return bound->CaptureEvent(std::move(event), &scope);
}

std::optional<std::string> Hub::CaptureMessage(std::string_view text) {
  return capture("info", text);
}

std::optional<std::string> Hub::CaptureException(const base::Error& error) {
  return capture("error", error.message);
}

std::optional<std::string> Hub::Recover(std::exception_ptr exception) {
  if (!exception) return std::nullopt;
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& caught) {
    return capture("error", caught.what());
  } catch (...) {
    return capture("error", "unknown exception");
  }
}

void Hub::AddBreadcrumb(Breadcrumb breadcrumb, const BreadcrumbHint&) {
  if (!Client()) return;
  if (breadcrumb.timestamp.time_since_epoch().count() == 0) {
    breadcrumb.timestamp = systemClock().now();
  }
  scope.AddBreadcrumb(std::move(breadcrumb));
}

std::unique_ptr<Hub> Hub::Clone() const {
  return std::unique_ptr<Hub>(new Hub(Client(), scope));
}

base::Status Initialise(ClientOptions options) {
  auto client = Client::New(std::move(options));
  if (!client) return client.error();
  Hub::CurrentHub().BindClient(std::move(*client));
  return std::nullopt;
}

}  // namespace reporting
