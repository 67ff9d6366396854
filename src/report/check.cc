#include "report/check.h"

#include <string_view>
#include <utility>

#include "base/text.h"
#include "inidoc/file.h"
#include "inidoc/key_lookups.h"
#include "livefile/load.h"

namespace report {
namespace {

// A key's values joined by ", ", so a directive on several lines reads as
// one entry.
std::string joinedValues(const inidoc::Key& key) {
  if (key.shadows().empty()) return std::string(key.value());
  std::string joined;
  for (std::string_view value : key.values()) {
    if (!joined.empty()) joined += ", ";
    joined += value;
  }
  return joined;
}

}  // namespace

namespace {

base::Result<std::unique_ptr<inidoc::File>> loadLive(
    livefile::LiveFiles& liveFiles, const std::string& path,
    base::Diagnostics& diag) {
  auto live = liveFiles.Open(path, livefile::Purpose::Read, diag);
  if (!live) return live.error();
  auto content = (*live)->Read();
  if (!content) return content.error();
  return livefile::parseIni(std::move(content->bytes), path);
}

}  // namespace

base::Result<std::vector<keyDif>> runCheckAndReport(
    base::FileSystem& fs, livefile::LiveFiles& liveFiles,
    const base::arguments& args, base::Diagnostics& diag) {
  auto oldDefaults = livefile::loadIni(fs, args.oldPath);
  if (!oldDefaults) return oldDefaults.error();
  auto cur = loadLive(liveFiles, args.curPath, diag);
  if (!cur) return cur.error();

  std::vector<keyDif> difs;
  inidoc::Section& oldSection = (*oldDefaults)->Section("");
  inidoc::Section& curSection = (*cur)->Section("");
  // The sections' key lists give a fixed order, so the same drift always
  // reads the same.
  const std::vector<inidoc::Key*> curKeys = curSection.Keys();
  inidoc::KeyLookups inOld(oldSection, curKeys);
  for (const inidoc::Key* key : curKeys) {
    const inidoc::Key* old = inOld.next();
    if (old != nullptr && old->hasSameValues(*key)) continue;
    difs.push_back({std::string(key->name()),
                    old != nullptr ? joinedValues(*old) : "",
                    joinedValues(*key), old != nullptr, true});
  }
  const std::vector<inidoc::Key*> oldKeys = oldSection.Keys();
  inidoc::KeyLookups inCur(curSection, oldKeys);
  for (const inidoc::Key* key : oldKeys) {
    if (inCur.next() != nullptr) continue;
    difs.push_back(
        {std::string(key->name()), joinedValues(*key), "", true, false});
  }
  return difs;
}

namespace {

constexpr std::string_view keyLabel = "key: ";
constexpr std::string_view defaultLabel = ", default value: ";
constexpr std::string_view currentLabel = ", current value: ";
constexpr std::string_view omittedStart = "\xE2\x80\xA6 and ";  // "… and "
constexpr std::string_view omittedEnd = " more";

// Every piece of an entry begins and ends next to ASCII, so characters
// counted piece by piece are the characters of the joined text.
std::size_t entryLength(const keyDif& dif) {
  return keyLabel.size() + base::runeCount(dif.key) + defaultLabel.size() +
         base::runeCount(dif.defaultValue) + currentLabel.size() +
         base::runeCount(dif.currentValue);
}

std::string omittedMarker(std::size_t count) {
  return std::string(omittedStart) + std::to_string(count) +
         std::string(omittedEnd);
}

}  // namespace

std::string reportText(const std::vector<keyDif>& difs,
                       std::size_t maxMessage) {
  // The format less its "%s", all ASCII.
  const std::size_t prefix = std::string_view(reportFormat).size() - 2;
  // lengths[k]: the message with the first k entries and no marker.
  std::vector<std::size_t> lengths = {prefix};
  for (const keyDif& dif : difs) {
    const std::size_t next =
        lengths.back() + (lengths.size() > 1 ? 1 : 0) + entryLength(dif);
    if (next > maxMessage) break;
    lengths.push_back(next);
  }
  std::size_t kept = lengths.size() - 1;
  std::string marker;
  if (kept < difs.size()) {
    // Walking back from the most that fit without the marker, the first
    // count that leaves room for it is the most that fit with it.
    for (;; --kept) {
      marker = omittedMarker(difs.size() - kept);
      const std::size_t markerLength = base::runeCount(marker) + (kept ? 1 : 0);
      if (kept == 0 || lengths[kept] + markerLength <= maxMessage) break;
    }
  }

  std::string text;
  for (std::size_t i = 0; i < kept; ++i) {
    const keyDif& dif = difs[i];
    if (i != 0) text += '|';
    text += keyLabel;
    text += dif.key;
    text += defaultLabel;
    text += dif.defaultValue;
    text += currentLabel;
    text += dif.currentValue;
  }
  if (!marker.empty()) {
    if (kept != 0) text += '|';
    text += marker;
  }
  return text;
}

}  // namespace report
