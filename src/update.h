#ifndef OPTS_UPDATE_H_
#define OPTS_UPDATE_H_

#include <memory>
#include <string>

#include "base/result.h"
#include "flags.h"
#include "fs.h"
#include "inidoc/file.h"
#include "load.h"

namespace opts {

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
base::Result<std::unique_ptr<inidoc::File>> runUpdate(FileSystem& fs,
                                                      const arguments& args);

// Only the default sections take part in both rules; a key that a section
// lacks counts as having the empty value. Values compare as exact bytes.

// Deletes from cur every key whose value still equals its old default and
// that newDefaults no longer has (an empty value there still counts as
// present). Absent and empty old defaults are the same:
//   old a=1, cur a=1, new (none)  ->  a deleted
//   old a=1, cur a=2, new (none)  ->  a stays
//   old (none), cur a=, new (none)  ->  a deleted
void checkAndRemoveKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults);

// Gives every key of cur that still has its old default the non-empty new
// default: a present key keeps its place and comment, a missing one is
// appended, in the order of newDefaults. A key the administrator changed,
// or deleted while its old default was not empty, is left alone; an empty
// new default is never written.
//   old a=1, cur a=1, new a=2  ->  a=2
//   old a=1, cur a=3, new a=2  ->  a=3
//   old a=1, cur (none), new a=2  ->  still absent
//   old (none), cur (none), new a=2  ->  a=2 appended
void checkAndModifyKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults);

}  // namespace opts

#endif  // OPTS_UPDATE_H_
