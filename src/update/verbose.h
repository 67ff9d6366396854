#ifndef OPTS_UPDATE_VERBOSE_H_
#define OPTS_UPDATE_VERBOSE_H_

#include <string>
#include <vector>

#include "update/decisions.h"

namespace update {

// What -verbose prints: one line per decision, in the order given. A list of
// values shows joined by ", " and escaped as base::shownValue does, with
// "(absent)" for a key that a file lacks; names and sections are escaped
// alike:
//   set KEY: OLD -> NEW
//   kept KEY: VALUE (the default changed from A to B)
//   added KEY: VALUE
//   removed KEY
//   not added [SECTION] KEY: new in a section other than the default one
// For example, {Kept "c", before {}, oldDefault {"1"}, newDefault {"2", "3"}}
// gives "kept c: (absent) (the default changed from 1 to 2, 3)\n".
std::string decisionLines(const std::vector<Decision>& decisions);

}  // namespace update

#endif  // OPTS_UPDATE_VERBOSE_H_
