/*
 * Stores the details shared by a hub's events and merges them into an event when asked. Setters
 * replace or add entries under the exclusive lock, while the readers return copies, so no caller
 * is left with a reference into guarded data.
 */
#include "reporting/scope.h"

#include <mutex>
#include <utility>

namespace reporting {

Scope::Scope(const Scope& other) {
  // Only other needs locking, since no second thread can see the object under construction; the
  // mutex itself is not copied.
  std::shared_lock lock(other.mutex);
  tags = other.tags;
  user = other.user;
  contexts = other.contexts;
  breadcrumbs = other.breadcrumbs;
}

void Scope::SetTag(const std::string& key, const std::string& value) {
  std::unique_lock lock(mutex);
  tags[key] = value;
}

void Scope::RemoveTag(const std::string& key) {
  std::unique_lock lock(mutex);
  tags.erase(key);
}

void Scope::SetUser(User newUser) {
  std::unique_lock lock(mutex);
  user = std::move(newUser);
}

void Scope::SetContext(const std::string& name, Context context) {
  std::unique_lock lock(mutex);
  contexts[name] = std::move(context);
}

void Scope::AddBreadcrumb(Breadcrumb breadcrumb) {
  std::unique_lock lock(mutex);
  breadcrumbs.push_back(std::move(breadcrumb));
  // One entry is added per call, so one removal is enough: the 101st pushes out the first.
  if (breadcrumbs.size() > maxBreadcrumbs) breadcrumbs.pop_front();
}

void Scope::Clear() {
  std::unique_lock lock(mutex);
  tags.clear();
  user = User{};
  contexts.clear();
  breadcrumbs.clear();
}

std::map<std::string, std::string> Scope::Tags() const {
  std::shared_lock lock(mutex);
  return tags;
}

User Scope::GetUser() const {
  std::shared_lock lock(mutex);
  return user;
}

std::size_t Scope::BreadcrumbCount() const {
  std::shared_lock lock(mutex);
  return breadcrumbs.size();
}

void Scope::ApplyToEvent(Event& event) const {
  std::shared_lock lock(mutex);
  for (const auto& [key, value] : tags) event.tags[key] = value;
  if (event.user.isEmpty()) event.user = user;
  // Unlike the assignment for tags, emplace leaves an existing entry alone.
  for (const auto& [name, context] : contexts)
    event.contexts.emplace(name, context);
}

}  // namespace reporting
