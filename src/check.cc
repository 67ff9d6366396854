/*
 * Compares the unnamed section of a defaults file with that of the live file and turns the
 * differences into text. runCheckAndReport loads both files, walks the live keys, then the default
 * keys left over; reportText joins the resulting records.
 */
#include "check.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "inidoc/file.h"
#include "update.h"

namespace opts {

// An empty result means no drift only when no load error occurred, so callers need loadError to
// tell the two apart. The defaults load first, and their failure ends the run before the live file
// is loaded.
std::vector<keyDif> runCheckAndReport(FileSystem& fs, const arguments& args,
                                      base::Status* loadError) {
  std::vector<keyDif> difs;
  auto oldDefaults = loadIni(fs, args.oldPath);
  if (!oldDefaults) {
    if (loadError != nullptr) *loadError = oldDefaults.error();
    return difs;
  }
  auto cur = loadLive(fs, args.curPath);
  if (!cur) {
    if (loadError != nullptr) *loadError = cur.error();
    return difs;
  }

  inidoc::Section& oldSection = (*oldDefaults)->Section("");
  inidoc::Section& curSection = (*cur)->Section("");
  std::unordered_map<std::string, std::string> defaults = oldSection.KeysHash();
  const std::unordered_map<std::string, std::string> current =
      curSection.KeysHash();

  // The maps give the values; the sections' key lists give a fixed order,
  // so the same drift always reads the same.
  for (inidoc::Key* key : curSection.Keys()) {
    std::string name(key->name());
    const std::string& currentValue = current.at(name);
    auto found = defaults.find(name);
    if (found == defaults.end()) {
      difs.push_back({std::move(name), "", currentValue});
      continue;
    }
    if (found->second != currentValue) {
      difs.push_back({name, found->second, currentValue});
    }
    // Dropping matched keys leaves only those the live file lacks for the next loop. Defaults a=1,
    // b=2 against live a=3, c=4 give records for a, c, then b.
    defaults.erase(found);
  }
  for (inidoc::Key* key : oldSection.Keys()) {
    auto found = defaults.find(std::string(key->name()));
    if (found == defaults.end()) continue;
    difs.push_back({found->first, found->second, ""});
  }
  return difs;
}

std::string reportText(const std::vector<keyDif>& difs) {
  std::string text;
  for (const keyDif& dif : difs) {
    if (!text.empty()) text += '|';
    text += "key: ";
    text += dif.key;
    text += ", default value: ";
    text += dif.defaultValue;
    text += ", current value: ";
    text += dif.currentValue;
  }
  return text;
}

}  // namespace opts
