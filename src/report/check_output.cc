/*
 * Renders a list of differences as text lines or as one JSON document. Both forms walk the list
 * once, in its order, and look at the presence flags before the values, so an absent key stays
 * distinct from an empty value. The text form escapes unprintable characters, while the JSON form
 * repairs invalid UTF-8.
 */
#include "report/check_output.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/text.h"

namespace report {
namespace {

using nlohmann::ordered_json;  // keeps the members in the documented order

// The result borrows the caller's characters, so it must be used while they live.
std::optional<std::string_view> valueIf(bool isPresent,
                                        std::string_view value) {
  if (!isPresent) return std::nullopt;
  return value;
}

ordered_json jsonValue(bool isPresent, std::string_view value) {
  // Becomes JSON null, whereas a present but empty value becomes "".
  if (!isPresent) return nullptr;
  return base::toValidUtf8(value);
}

}  // namespace

std::string checkText(const std::vector<keyDif>& difs) {
  std::string text;
  for (const keyDif& dif : difs) {
    const std::string key = base::escapeUnprintable(dif.key);
    const std::string old =
        base::shownValue(valueIf(dif.isInDefaults, dif.defaultValue));
    const std::string cur =
        base::shownValue(valueIf(dif.isInCurrent, dif.currentValue));
    // These views point into the three strings above, which must outlive the formatText call.
    const std::string_view pieces[] = {key, old, cur};
    text += base::formatText("%s: default %s, current %s\n", pieces);
  }
  return text;
}

std::string checkJson(const std::vector<keyDif>& difs, std::string_view oldPath,
                      std::string_view curPath) {
  // Made an array explicitly, so that an empty list prints as [] and not null.
  ordered_json differences = ordered_json::array();
  for (const keyDif& dif : difs) {
    ordered_json entry = ordered_json::object();
    entry["key"] = base::toValidUtf8(dif.key);
    entry["default"] = jsonValue(dif.isInDefaults, dif.defaultValue);
    entry["current"] = jsonValue(dif.isInCurrent, dif.currentValue);
    differences.push_back(std::move(entry));
  }
  ordered_json document = ordered_json::object();
  document["old"] = base::toValidUtf8(oldPath);
  document["current"] = base::toValidUtf8(curPath);
  document["differences"] = std::move(differences);
  // Every text is valid UTF-8 by now, so the writer has nothing to replace
  // and throws nothing.
  return document.dump(-1, ' ', false, ordered_json::error_handler_t::replace) +
         "\n";
}

}  // namespace report
