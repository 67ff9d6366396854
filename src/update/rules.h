#ifndef OPTS_UPDATE_RULES_H_
#define OPTS_UPDATE_RULES_H_

#include "inidoc/file.h"

namespace update {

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

}  // namespace update

#endif  // OPTS_UPDATE_RULES_H_
