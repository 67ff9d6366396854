#ifndef OPTS_UPDATE_RULES_H_
#define OPTS_UPDATE_RULES_H_

#include <vector>

#include "inidoc/file.h"
#include "update/decisions.h"

namespace update {

// Only the default sections take part in both rules. A key compares by its
// whole list of values (a directive such as extension= on several lines
// holds one value per line, inidoc/key.h), in order, as exact bytes; a key
// that a section lacks counts as having the empty value, so no value and
// one empty value are the same.

// Deletes from cur every key whose values still equal its old defaults and
// that newDefaults no longer has (an empty value there still counts as
// present). Absent and empty old defaults are the same:
//   old a=1, cur a=1, new (none)  ->  a deleted
//   old a=1, cur a=2, new (none)  ->  a stays
//   old (none), cur a=, new (none)  ->  a deleted
// When decisions is given, each removal is added to it; without
// isValuesRecorded, without its values (the layout-keeping editor needs only
// where each decision stands and how many lines it had, and copying a
// million values cost it 100-150 ms).
void checkAndRemoveKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults,
                        std::vector<Decision>* decisions,
                        bool isValuesRecorded);
inline void checkAndRemoveKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                               inidoc::File& newDefaults,
                               std::vector<Decision>* decisions = nullptr) {
  checkAndRemoveKeys(oldDefaults, cur, newDefaults, decisions, true);
}

// Gives every key of cur that still has its old default the non-empty new
// default: a present key keeps its place and comment, a missing one is
// appended, in the order of newDefaults. A key the administrator changed,
// or deleted while its old default was not empty, is left alone; an empty
// new default is never written.
//   old a=1, cur a=1, new a=2  ->  a=2
//   old a=1, cur a=3, new a=2  ->  a=3
//   old a=1, cur (none), new a=2  ->  still absent
//   old (none), cur (none), new a=2  ->  a=2 appended
// A list of values is carried whole, each value in the form it was read in
// and with the comment of the live value at its place:
//   old x=a x=b, cur x=a x=b, new x=a  ->  x=a
//   old x=a, cur x=a x=c, new x=b  ->  x=a x=c (the administrator's)
// A key read from a "-" line is appended as one. When decisions is given,
// each carried, appended or kept key is added to it (Set, Added, Kept), and
// so is every key that the new defaults have in another section and cur
// lacks there (NotAdded); isValuesRecorded as for checkAndRemoveKeys.
void checkAndModifyKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                        inidoc::File& newDefaults,
                        std::vector<Decision>* decisions,
                        bool isValuesRecorded);
inline void checkAndModifyKeys(inidoc::File& oldDefaults, inidoc::File& cur,
                               inidoc::File& newDefaults,
                               std::vector<Decision>* decisions = nullptr) {
  checkAndModifyKeys(oldDefaults, cur, newDefaults, decisions, true);
}

}  // namespace update

#endif  // OPTS_UPDATE_RULES_H_
