/*
 * Passes messages, errors and recovered exceptions to a reporting client and keeps breadcrumbs on
 * a scope. The captures meet in one helper, which takes the client bound at that moment and hands
 * it an event along with the hub's scope. Without a bound client, captures give nothing and
 * breadcrumbs are dropped.
 */
#include "reporting/hub.h"

#include <utility>

#include "reporting/transport.h"

namespace reporting {

std::shared_ptr<Hub> ClientHub::Current() {
  // The process-wide hub is never destroyed, so the pointer owns nothing.
  static const auto* hub = new std::shared_ptr<Hub>(&CurrentHub(), [](Hub*) {});
  return *hub;
}

ClientHub& ClientHub::CurrentHub() {
  // Never destroyed: the sender thread and exit handlers may still use it.
  static ClientHub* hub = new ClientHub;
  return *hub;
}

void ClientHub::BindClient(std::shared_ptr<reporting::Client> newClient) {
  std::lock_guard lock(clientMutex);
  client = std::move(newClient);
}

std::shared_ptr<Client> ClientHub::Client() const {
  std::lock_guard lock(clientMutex);
  return client;
}

void ClientHub::ConfigureScope(const std::function<void(Scope&)>& action) {
  action(scope);
}

std::optional<std::string> ClientHub::capture(std::string level,
                                              std::string_view text) {
  // This copy of the pointer keeps the client alive through the call even if BindClient replaces
  // it meanwhile, and clientMutex is already released when CaptureEvent runs.
  auto bound = Client();
  if (!bound) return std::nullopt;
  Event event;
  event.level = std::move(level);
  event.message = std::string(text);
  return bound->CaptureEvent(std::move(event), &scope);
}

std::optional<std::string> ClientHub::CaptureMessage(std::string_view text) {
  return capture("info", text);
}

std::optional<std::string> ClientHub::CaptureException(
    const base::Error& error) {
  return capture("error", error.message);
}

std::optional<std::string> ClientHub::Recover(std::exception_ptr exception) {
  if (!exception) return std::nullopt;
  // An exception_ptr does not show its type, so it is rethrown here to let the handlers sort it.
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& caught) {
    return capture("error", caught.what());
  } catch (...) {
    return capture("error", "unknown exception");
  }
}

void ClientHub::AddBreadcrumb(const Breadcrumb& given, const BreadcrumbHint&) {
  Breadcrumb breadcrumb = given;
  if (!Client()) return;
  // A default-made time_point counts 0 from the epoch, which stands for no time given.
  if (breadcrumb.timestamp.time_since_epoch().count() == 0) {
    breadcrumb.timestamp = systemClock().now();
  }
  scope.AddBreadcrumb(std::move(breadcrumb));
}

std::shared_ptr<Hub> ClientHub::Clone() const {
  return std::shared_ptr<Hub>(new ClientHub(Client(), scope));
}

base::Status Initialise(ClientOptions options) {
  auto client = Client::New(std::move(options));
  // Returning before BindClient leaves any earlier client bound.
  if (!client) return client.error();
  ClientHub::CurrentHub().BindClient(std::move(*client));
  return std::nullopt;
}

}  // namespace reporting
