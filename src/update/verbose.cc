#include "update/verbose.h"

#include <optional>

#include "base/text.h"

namespace update {
namespace {

std::string shown(const std::vector<std::string>& values) {
  if (values.empty()) return base::shownValue(std::nullopt);
  std::string joined = values.front();
  for (std::size_t i = 1; i < values.size(); ++i) {
    joined += ", ";
    joined += values[i];
  }
  return base::shownValue(joined);
}

std::string line(const Decision& d) {
  const std::string key = base::escapeUnprintable(d.key);
  switch (d.kind) {
    case Decision::Kind::Set:
      return "set " + key + ": " + shown(d.before) + " -> " + shown(d.after);
    case Decision::Kind::Kept:
      return "kept " + key + ": " + shown(d.before) +
             " (the default changed from " + shown(d.oldDefault) + " to " +
             shown(d.newDefault) + ")";
    case Decision::Kind::Added:
      return "added " + key + ": " + shown(d.after);
    case Decision::Kind::Removed:
      return "removed " + key;
    case Decision::Kind::NotAdded:
      return "not added [" + base::escapeUnprintable(d.section) + "] " + key +
             ": new in a section other than the default one";
  }
  return std::string();
}

}  // namespace

std::string decisionLines(const std::vector<Decision>& decisions) {
  std::string text;
  for (const Decision& decision : decisions) {
    text += line(decision);
    text += '\n';
  }
  return text;
}

}  // namespace update
