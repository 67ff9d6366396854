#include "update.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "concurrent_load.h"

namespace opts {
namespace {

// A key's value; a missing key counts as having the empty value.
std::string_view valueOf(const inidoc::Key* key) {
  return key != nullptr ? key->value() : std::string_view();
}

// PHP reads every line of a key named "name[]" as one more value of an
// array, while the document keeps only the last; an update would drop the
// others. So update mode takes no file that repeats such a key.
base::Status refuseRepeatedArrayKeys(const inidoc::File& file,
                                     const std::string& path) {
  for (const inidoc::RepeatedKey& repeated : file.repeatedKeys()) {
    if (!repeated.name.ends_with("[]")) continue;
    base::Error error = base::plainError(
        "array key " + base::quote(repeated.name) + " repeated in section " +
        base::quote(repeated.section) +
        ": PHP reads every line as one more value, the update would keep "
        "only the last");
    error.path = path;
    error.line = repeated.line;
    return error;
  }
  return std::nullopt;
}

// Loads path for update mode: a load error, or one of the refusal above.
base::Result<std::unique_ptr<inidoc::File>> loadForUpdate(
    FileSystem& fs, const std::string& path, decltype(&loadIni) load) {
  auto file = load(fs, path);
  if (!file) return file;
  if (base::Status refused = refuseRepeatedArrayKeys(**file, path)) {
    return *refused;
  }
  return file;
}

base::Result<std::unique_ptr<inidoc::File>> loadDefaults(
    FileSystem& fs, const std::string& path) {
  return loadForUpdate(fs, path, loadIni);
}

base::Result<std::unique_ptr<inidoc::File>> loadLiveFile(
    FileSystem& fs, const std::string& path) {
  return loadForUpdate(fs, path, loadLive);
}

}  // namespace

base::Result<std::unique_ptr<inidoc::File>> runUpdate(FileSystem& fs,
                                                      const arguments& args) {
  std::vector<std::optional<LoadResult>> loaded =
      loadConcurrently(fs, {{args.oldPath, loadDefaults},
                            {args.curPath, loadLiveFile},
                            {args.newPath, loadDefaults}});
  // Loads stop only after a failure, which thus comes first in order.
  for (std::optional<LoadResult>& result : loaded) {
    if (!*result) return result->error();
  }
  std::unique_ptr<inidoc::File>& oldDefaults = loaded[0]->value();
  std::unique_ptr<inidoc::File>& cur = loaded[1]->value();
  std::unique_ptr<inidoc::File>& newDefaults = loaded[2]->value();
  // An empty or truncated download of the new defaults would make the
  // removal rule drop every untouched key.
  if (args.isRemoveKeys && newDefaults->Section("").keyCount() == 0) {
    base::Error error = base::plainError(
        "the new defaults have no key in their default section; -remove-keys "
        "would remove every untouched key, so nothing is changed");
    error.path = args.newPath;
    return error;
  }

  // Removal first: it only touches keys that the new defaults lack, so the
  // carry-over that follows never sees a key it would have to restore.
  if (args.isRemoveKeys) checkAndRemoveKeys(*oldDefaults, *cur, *newDefaults);
  checkAndModifyKeys(*oldDefaults, *cur, *newDefaults);
  return std::move(cur);
}

void checkAndRemoveKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults) {
  inidoc::Section& oldSection = oldDefaults.Section("");
  inidoc::Section& curSection = cur.Section("");
  inidoc::Section& newSection = newDefaults.Section("");
  // Keys() is a snapshot, so deleting during the walk skips nothing.
  const std::vector<inidoc::Key*> keys = curSection.Keys();
  inidoc::KeyLookups inOld(oldSection, keys), inNew(newSection, keys);
  for (inidoc::Key* key : keys) {
    const inidoc::Key* oldKey = inOld.next();
    const inidoc::Key* newKey = inNew.next();
    if (key->value() != valueOf(oldKey)) continue;
    if (newKey != nullptr) continue;
    curSection.DeleteKey(key->name());
  }
}

void checkAndModifyKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults) {
  inidoc::Section& oldSection = oldDefaults.Section("");
  inidoc::Section& curSection = cur.Section("");
  inidoc::Section& newSection = newDefaults.Section("");
  const std::vector<inidoc::Key*> keys = newSection.Keys();
  // Names are unique in a section, so a key added below never answers a
  // lookup of a later name, whenever that is made.
  inidoc::KeyLookups inCur(curSection, keys), inOld(oldSection, keys);
  for (const inidoc::Key* newKey : keys) {
    inidoc::Key* curKey = inCur.next();
    const inidoc::Key* oldKey = inOld.next();
    const std::string_view newValue = newKey->value();
    const std::string_view curValue = valueOf(curKey);
    if (valueOf(oldKey) != curValue) continue;  // administrator's
    if (newValue.empty() || newValue == curValue) continue;
    inidoc::Key* carried =
        curKey != nullptr
            ? curKey
            : curSection.NewKey(newKey->name(), newValue).value();  // a name
    if (curKey != nullptr) carried->SetValue(newValue);
    // The value keeps the quotes it was read with, so PHP reads it alike.
    carried->valueQuote = newKey->valueQuote;
  }
}

}  // namespace opts
