#include "update/run.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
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

}  // namespace

base::Result<std::unique_ptr<inidoc::File>> runUpdate(
    base::FileSystem& fs, const base::arguments& args, base::Bytes live,
    std::vector<Decision>* decisions) {
  base::FileStatus liveStatus;
  liveStatus.isRegular = true;
  liveStatus.size = live.size();
  std::vector<std::optional<LoadResult>> loaded = loadConcurrently(
      {defaultsLoad(fs, args.oldPath),
       {[&] { return livefile::parseIni(std::move(live), args.curPath); },
        liveStatus},
       defaultsLoad(fs, args.newPath)});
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
  if (args.isRemoveKeys) {
    checkAndRemoveKeys(*oldDefaults, *cur, *newDefaults, decisions);
  }
  checkAndModifyKeys(*oldDefaults, *cur, *newDefaults, decisions);
  if (decisions != nullptr) orderDecisions(*decisions);
  return std::move(cur);
}

namespace {

// Update mode stops with status 1 and one line that says why, for the log
// of the package script or timer that ran it.
int stopUpdate(base::Diagnostics& diag, const base::Error& error) {
  diag.say(error);
  return 1;
}

}  // namespace

int runUpdateMode(base::FileSystem& fs, livefile::LiveFiles& liveFiles,
                  const base::arguments& args, base::Diagnostics& diag,
                  std::ostream& out) {
  const livefile::Purpose purpose =
      args.isDryRun ? livefile::Purpose::Read : livefile::Purpose::Update;
  for (int restarts = 0;; ++restarts) {
    auto live = liveFiles.Open(args.curPath, purpose, diag);
    if (!live) return stopUpdate(diag, live.error());
    auto content = (*live)->Read();
    if (!content) return stopUpdate(diag, content.error());
    // What the file holds, when the bytes to update came from the journal
    // of an interrupted save instead.
    const bool isRestoredView = content->onDisk.has_value();
    const base::Bytes onDisk =
        isRestoredView ? std::move(*content->onDisk) : base::Bytes();
    std::vector<Decision> decisions;  // of this attempt only
    auto cur = runUpdate(fs, args, std::move(content->bytes),
                         args.isVerbose ? &decisions : nullptr);
    if (!cur) return stopUpdate(diag, cur.error());
    inidoc::Layout layout = inidoc::Layout::FromSwitches();
    layout.isAligned = args.isPrettyFormat;
    auto text = inidoc::writeToBuffer(**cur, "", layout);
    if (!text) return stopUpdate(diag, text.error());
    const std::string_view loaded = livefile::loadedBytes(**cur);
    if (args.isDryRun) {
      // Against what the file holds, so that patch applies to it.
      out << unifiedDiff(isRestoredView ? onDisk.view() : loaded, *text,
                         args.curPath, args.curPath + " (updated)");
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
