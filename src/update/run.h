#ifndef OPTS_UPDATE_RUN_H_
#define OPTS_UPDATE_RUN_H_

#include <memory>
#include <vector>

#include "base/arguments.h"
#include "base/bytes.h"
#include "base/diagnostics.h"
#include "base/fs.h"
#include "base/output.h"
#include "base/result.h"
#include "inidoc/file.h"
#include "livefile/live_file.h"
#include "update/decisions.h"

namespace update {

// Loads the old defaults and the new defaults through fs, parses live (the
// bytes of the live file, curPath) and gives the live document with the new
// defaults carried over (and, with isRemoveKeys, stale untouched keys
// removed). Large files parse at the same time (loadConcurrently); the first
// load error in the order old, live, new ends the run before anything is
// changed, and a later file that is not known to be a regular file is then
// not opened. Nothing is written: the caller saves the result. Refused, with
// an error naming the file (and line):
//   a file that repeats a key named "name[]" in a section, which PHP reads
//   as an array of all its values and the document as the last value;
//   with isRemoveKeys, new defaults whose default section has no key.
// When decisions is given, it receives what the rules did, in the order
// orderDecisions gives (with isKeepLayout and without isVerbose, without
// their values: see checkAndRemoveKeys); when newDefaults is given, it receives
// the new defaults' document.
base::Result<std::unique_ptr<inidoc::File>> runUpdate(
    base::FileSystem& fs, const base::arguments& args, base::Bytes live,
    std::vector<Decision>* decisions = nullptr,
    std::unique_ptr<inidoc::File>* newDefaults = nullptr);

// Update mode on the live file at curPath, opened through liveFiles (which
// locks it and deals with an interrupted save first): runUpdate, then the
// save, in the aligned layout only with isPrettyFormat. With isKeepLayout
// the text is the file's own bytes with only the lines of the keys the
// update changed written anew (inidoc/kept_layout.h); where that cannot be
// done, one line on diag says why and the whole file is written in the
// layout. With isDryRun the change goes to out as a unified diff instead
// and nothing is saved. When the file changed under the run (another
// writer, a rename), the update starts again from a fresh open, at most
// updateRestarts times. With
// isVerbose, what the update decided (decisionLines, update/verbose.h) goes
// to out once the save succeeded, written or not, or after the diff: only
// the decisions of the attempt whose text stands, none when the update
// fails. Gives the exit status: 1, with one line on diag saying why, when the
// open, a load, the update or the save fails (the live file then keeps its
// bytes, or the line says how it gets them back); else 0.
int runUpdateMode(base::FileSystem& fs, livefile::LiveFiles& liveFiles,
                  const base::arguments& args, base::Diagnostics& diag,
                  base::Output out);

// How often an update starts again when the live file changed under it.
inline constexpr int updateRestarts = 3;

}  // namespace update

#endif  // OPTS_UPDATE_RUN_H_
