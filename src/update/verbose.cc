/*
 * Turns a list of decisions into text for a reader: each one picks a sentence form by its kind,
 * and the names and value lists are made printable before they fill it. No state is kept between
 * calls, and the order is the caller's.
 */
#include "update/verbose.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/text.h"

namespace update {
namespace {

std::string shown(const std::vector<std::string>& values) {
  // An unrecorded list is empty too and would read as an absent key, so decisions shown here must
  // be made with isValuesRecorded. A list of one empty string goes on to the join below instead.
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
  // A braced list cannot make the span that formatText takes.
  const auto format = [](std::string_view form,
                         std::initializer_list<std::string_view> pieces) {
    return base::formatText(form, pieces);
  };
  switch (d.kind) {
    case Decision::Kind::Set:
      // The views point into temporary strings that live until this return statement ends, so the
      // form must be filled in within it.
      return format("set %s: %s -> %s", {key, shown(d.before), shown(d.after)});
    case Decision::Kind::Kept:
      return format(
          "kept %s: %s (the default changed from %s to %s)",
          {key, shown(d.before), shown(d.oldDefault), shown(d.newDefault)});
    case Decision::Kind::Added:
      return format("added %s: %s", {key, shown(d.after)});
    case Decision::Kind::Removed:
      return format("removed %s", {key});
    case Decision::Kind::NotAdded:
      return format(
          "not added [%s] %s: new in a section other than the default one",
          {base::escapeUnprintable(d.section), key});
  }
  // A kind without a case ends here, and decisionLines then writes a blank line for it.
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
