#include "update/run.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "inidoc/kept_layout.h"
#include "inidoc/writer.h"
#include "livefile/load.h"
#include "update/concurrent_load.h"
#include "update/diff.h"
#include "update/rules.h"
#include "update/verbose.h"

namespace update {
namespace {

Load defaultsLoad(base::FileSystem& fs, const std::string& path) {
  return {[&fs, &path] { return livefile::loadIni(fs, path); }, fs.Stat(path)};
}

// runUpdate with the live file's bytes from readLive, called as the live
// file's load (on a thread of its own when liveStatus shows a large regular
// file): a million-key live file is then read (50-80 ms) while the defaults
// load, not before. Its read errors come first, as they did when it was read
// before anything else.
base::Result<std::unique_ptr<inidoc::File>> runUpdateReading(
    base::FileSystem& fs, const base::arguments& args,
    const std::function<base::Result<base::Bytes>()>& readLive,
    const base::FileStatus& liveStatus, std::vector<Decision>* decisions,
    std::unique_ptr<inidoc::File>* newDefaultsOut) {
  std::optional<base::Error> readError;
  const Load liveLoad{[&]() -> LoadResult {
                        auto bytes = readLive();
                        if (!bytes) {
                          readError = bytes.error();
                          return bytes.error();
                        }
                        return livefile::parseIni(std::move(*bytes),
                                                  args.curPath);
                      },
                      liveStatus};
  std::vector<std::optional<LoadResult>> loaded =
      loadConcurrently({defaultsLoad(fs, args.oldPath), liveLoad,
                        defaultsLoad(fs, args.newPath)});
  // The old defaults failed before the live file's turn: whether it can be
  // read still decides which error comes first.
  if (!loaded[1]) {
    auto bytes = readLive();
    if (!bytes) return bytes.error();
  }
  if (readError) return *readError;
  // Loads stop only after a failure, which thus comes first in order.
  for (std::optional<LoadResult>& result : loaded) {
    if (result && !*result) return result->error();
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

  // Only the layout-keeping editor, which needs no values, asks without
  // -verbose.
  const bool isValuesRecorded = args.isVerbose || !args.isKeepLayout;
  // Room for a decision a key of either pass, so that the list is never
  // moved.
  if (decisions != nullptr) {
    decisions->reserve(decisions->size() + cur->Section("").keyCount() +
                       newDefaults->Section("").keyCount());
  }
  // Removal first: it only touches keys that the new defaults lack, so the
  // carry-over that follows never sees a key it would have to restore.
  if (args.isRemoveKeys) {
    checkAndRemoveKeys(*oldDefaults, *cur, *newDefaults, decisions,
                       isValuesRecorded);
  }
  checkAndModifyKeys(*oldDefaults, *cur, *newDefaults, decisions,
                     isValuesRecorded);
  if (decisions != nullptr) orderDecisions(*decisions);
  if (newDefaultsOut != nullptr) *newDefaultsOut = std::move(newDefaults);
  return std::move(cur);
}

}  // namespace

base::Result<std::unique_ptr<inidoc::File>> runUpdate(
    base::FileSystem& fs, const base::arguments& args, base::Bytes live,
    std::vector<Decision>* decisions,
    std::unique_ptr<inidoc::File>* newDefaultsOut) {
  base::FileStatus liveStatus;
  liveStatus.isRegular = true;
  liveStatus.size = live.size();
  return runUpdateReading(
      fs, args, [&]() -> base::Result<base::Bytes> { return std::move(live); },
      liveStatus, decisions, newDefaultsOut);
}

namespace {

// Update mode stops with status 1 and one line that says why, for the log
// of the package script or timer that ran it.
int stopUpdate(base::Diagnostics& diag, const base::Error& error) {
  diag.say(error);
  return 1;
}

// The edits that make the live file's text say what the rules did to its
// default section. Decisions come in the live file's order, the added keys
// last in the new defaults' order, as the keys stand in the two sections;
// so each key is found by walking the sections alongside, without a lookup.
base::Result<std::vector<inidoc::KeyEdit>> editsOf(
    const std::vector<Decision>& decisions, inidoc::File& cur,
    inidoc::File& newDefaults) {
  using Kind = inidoc::KeyEdit::Kind;
  std::vector<inidoc::KeyEdit> edits;
  std::vector<std::size_t> positions;
  for (const Decision& d : decisions) {
    Kind kind;
    switch (d.kind) {
      case Decision::Kind::Set:
        kind = Kind::Set;
        break;
      case Decision::Kind::Added:
        kind = Kind::Added;
        break;
      case Decision::Kind::Removed:
        kind = Kind::Removed;
        break;
      default:
        continue;
    }
    inidoc::KeyEdit& edit = edits.emplace_back();
    edit.kind = kind;
    edit.name = d.key;
    edit.lineCount = d.lines;
    positions.push_back(d.position);
  }
  inidoc::Section& live = cur.Section("");
  std::size_t nextSet = 0, nextAdded = 0;
  const auto skipTo = [&](std::size_t& next, Kind kind) {
    while (next < edits.size() && edits[next].kind != kind) ++next;
  };
  skipTo(nextSet, Kind::Set);
  skipTo(nextAdded, Kind::Added);
  live.forEachKey([&](const inidoc::Key& key) {
    if (nextSet < edits.size() && key.place() == positions[nextSet]) {
      edits[nextSet++].key = &key;
      skipTo(nextSet, Kind::Set);
    } else if (nextAdded < edits.size() &&
               key.name() == edits[nextAdded].name) {
      edits[nextAdded++].key = &key;
      skipTo(nextAdded, Kind::Added);
    }
  });
  // The rules add a key without comments; the file gets those of the new
  // defaults.
  nextAdded = 0;
  skipTo(nextAdded, Kind::Added);
  newDefaults.Section("").forEachKey([&](const inidoc::Key& key) {
    if (nextAdded < edits.size() && key.name() == edits[nextAdded].name) {
      for (const inidoc::Key* line : key.occurrences()) {
        edits[nextAdded].comments.emplace_back(line->Comment());
      }
      ++nextAdded;
      skipTo(nextAdded, Kind::Added);
    }
  });
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].kind == Kind::Removed) {
      edits[i].key = live.keyAt(static_cast<std::uint32_t>(positions[i]));
    }
    if (edits[i].key == nullptr) {
      return base::plainError("the update lost the key " +
                              base::quote(edits[i].name));
    }
  }
  return edits;
}

// The text to save: the document in the layout, or, with isKeepLayout, the
// bytes it was read from with the decisions made in place.
base::Result<std::string> composeText(const base::arguments& args,
                                      inidoc::File& cur,
                                      std::unique_ptr<inidoc::File> newDefaults,
                                      const std::vector<Decision>& decisions,
                                      base::Diagnostics& diag) {
  inidoc::Layout layout = inidoc::Layout::FromSwitches();
  layout.isAligned = args.isPrettyFormat;
  if (!args.isKeepLayout) return inidoc::writeToBuffer(cur, "", layout);
  auto edits = editsOf(decisions, cur, *newDefaults);
  if (!edits) return edits.error();
  // Not needed any more, and a large file makes it large.
  newDefaults.reset();
  auto kept = inidoc::editKeepingLayout(
      livefile::loadedBytes(cur), cur.options(), *edits, args.isPrettyFormat);
  if (!kept) return kept.error();
  if (kept->whyNot.empty()) return std::move(kept->text);
  diag.say(args.curPath + ": cannot keep the layout: " + kept->whyNot +
           "; the whole file is written anew");
  return inidoc::writeToBuffer(cur, "", layout);
}

}  // namespace

int runUpdateMode(base::FileSystem& fs, livefile::LiveFiles& liveFiles,
                  const base::arguments& args, base::Diagnostics& diag,
                  base::Output out) {
  const livefile::Purpose purpose =
      args.isDryRun ? livefile::Purpose::Read : livefile::Purpose::Update;
  for (int restarts = 0;; ++restarts) {
    auto live = liveFiles.Open(args.curPath, purpose, diag);
    if (!live) return stopUpdate(diag, live.error());
    // What the file holds, when the bytes to update came from the journal
    // of an interrupted save instead.
    std::optional<base::Bytes> onDisk;
    const auto readLive = [&]() -> base::Result<base::Bytes> {
      auto content = (*live)->Read();
      if (!content) return content.error();
      onDisk = std::move(content->onDisk);
      return std::move(content->bytes);
    };
    // Of this attempt only; asked for by the layout-keeping editor and by
    // -verbose.
    std::vector<Decision> decisions;
    std::unique_ptr<inidoc::File> newDefaults;
    const bool isDecided = args.isKeepLayout || args.isVerbose;
    // Unknown, the size counts as small: the live file is then read in its
    // turn on this thread.
    base::FileStatus liveStatus;
    liveStatus.isRegular = true;
    liveStatus.size = (*live)->Size().value_or(0);
    auto cur = runUpdateReading(fs, args, readLive, liveStatus,
                                isDecided ? &decisions : nullptr,
                                args.isKeepLayout ? &newDefaults : nullptr);
    if (!cur) return stopUpdate(diag, cur.error());
    auto text =
        composeText(args, **cur, std::move(newDefaults), decisions, diag);
    if (!text) return stopUpdate(diag, text.error());
    const std::string_view loaded = livefile::loadedBytes(**cur);
    if (args.isDryRun) {
      // Against what the file holds, so that patch applies to it.
      out << unifiedDiff(onDisk ? onDisk->view() : loaded, *text, args.curPath,
                         args.curPath + " (updated)");
      if (args.isVerbose) out << decisionLines(decisions);
      out.flush();
      return 0;
    }
    auto saved = (*live)->Save(*text, loaded);
    if (!saved) return stopUpdate(diag, saved.error());
    if (*saved != livefile::SaveOutcome::Changed) {
      if (args.isVerbose) out << decisionLines(decisions) << std::flush;
      return 0;
    }
    if (restarts == updateRestarts) {
      return stopUpdate(diag,
                        base::plainError(args.curPath +
                                         " kept changing while it was updated; "
                                         "nothing was written"));
    }
  }
}

}  // namespace update
