#ifndef OPTS_UPDATE_RUN_H_
#define OPTS_UPDATE_RUN_H_

#include <memory>
#include <ostream>

#include "base/arguments.h"
#include "base/diagnostics.h"
#include "base/fs.h"
#include "base/result.h"
#include "inidoc/file.h"

namespace update {

// Loads the old defaults, the live file and the new defaults, and gives the
// live document with the new defaults carried over (and, with isRemoveKeys,
// stale untouched keys removed). Large regular files load at the same time
// (loadConcurrently); the first load error in that order ends the run before
// anything is changed, and a later file that is not known to be a regular
// file is then not opened.
// Nothing is written: the caller saves the result. Refused, with an error
// naming the file (and line):
//   a file that repeats a key named "name[]" in a section, which PHP reads
//   as an array of all its values and the document as the last value;
//   with isRemoveKeys, new defaults whose default section has no key.
base::Result<std::unique_ptr<inidoc::File>> runUpdate(base::FileSystem& fs,
                                                      const base::arguments& args);


// Update mode: locks the live file, finishes what an interrupted save left,
// runs runUpdate and saves the result over curPath, in the aligned layout
// only with isPrettyFormat; with isDryRun it writes the change to out as a
// unified diff instead and saves nothing. When another writer changed the
// live file between its load and the save, the update starts again from the
// new bytes, a few times at most. Gives the exit status: 1, with one line on
// diag saying why, when a load, the update or the save fails (the live file
// then keeps its bytes); else 0.
int runUpdateMode(base::FileSystem& fs, const base::arguments& args,
                  base::Diagnostics& diag, std::ostream& out);

}  // namespace update

#endif  // OPTS_UPDATE_RUN_H_
