#ifndef OPTS_REPORTING_SCOPE_H_
#define OPTS_REPORTING_SCOPE_H_

#include <chrono>
#include <deque>
#include <map>
#include <shared_mutex>
#include <string>

#include "reporting/event.h"

namespace reporting {

// A trail entry recorded before an event. The tool records none.
struct Breadcrumb {
  std::string type{};
  std::string category{};
  std::string message{};
  std::string level{};
  std::chrono::system_clock::time_point timestamp{};
};
// Extra facts handed along with a breadcrumb; not stored.
using BreadcrumbHint = std::map<std::string, std::string>;

// What every event captured through a hub carries: tags, a user and named
// contexts. Breadcrumbs are kept (at most maxBreadcrumbs, oldest dropped) but
// not put on events. Every operation may be called from any thread: readers
// take the shared side of the lock, writers the exclusive side.
class Scope {
 public:
  static constexpr std::size_t maxBreadcrumbs = 100;

  Scope() = default;
  Scope(const Scope& other);  // copies the contents under other's lock
  Scope& operator=(const Scope&) = delete;

  // A later value under the same key replaces the earlier one.
  void SetTag(const std::string& key, const std::string& value);
  void RemoveTag(const std::string& key);
  // Replaces the whole user record.
  void SetUser(User user);
  void SetContext(const std::string& name, Context context);
  void AddBreadcrumb(Breadcrumb breadcrumb);
  // Back to the empty scope.
  void Clear();

  std::map<std::string, std::string> Tags() const;
  User GetUser() const;
  std::size_t BreadcrumbCount() const;

  // Copies the scope onto event: every tag, replacing the event's tag of the
  // same key; the user when the event has none; each context that the event
  // lacks.
  void ApplyToEvent(Event& event) const;

 private:
  mutable std::shared_mutex mutex;
  std::map<std::string, std::string> tags;
  User user;
  std::map<std::string, Context> contexts;
  std::deque<Breadcrumb> breadcrumbs;
};

}  // namespace reporting

#endif  // OPTS_REPORTING_SCOPE_H_
