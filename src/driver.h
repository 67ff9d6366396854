#ifndef OPTS_DRIVER_H_
#define OPTS_DRIVER_H_

#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "report/reporter.h"

namespace opts {

// Runs the tool on the command line argv (the program path first; an empty
// argv runs as "korv-php-opts" with no options) and gives the exit status.
//
// A command line with a problem runs nothing and gives 2; "-h" runs nothing
// and gives 0 (the option parser has written its texts to err); -version
// writes versionText() to out, runs nothing and gives 0.
//
// With -update: loads the three files through fs, updates the live document
// and saves it over its path, in the aligned layout only with -pretty; with
// -dry-run it writes the change to out as a unified diff instead and saves
// nothing. Status 1, with one line "korv-php-opts: ERROR" on err, when a
// load, the update or the save fails; the live file then keeps its bytes.
// Else 0.
//
// Otherwise report mode: builds a reporter with newReporter, compares the
// old defaults with the live file and, when they differ, hands over one
// message "Configs differ: ..."; the reporter is flushed on every way out
// once it exists. Always status 0, and silent; nothing is compared when the
// reporter is refused.
//
// When the environment variable KORV_PHP_OPTS_DEBUG is set and not empty,
// report mode also writes one line "korv-php-opts: ERROR" to err for each
// error it otherwise swallows.
int runProgram(const std::vector<std::string>& argv, base::FileSystem& fs,
               const report::ReporterFactory& newReporter,
               std::ostream& err = std::cerr, std::ostream& out = std::cout);

}  // namespace opts

#endif  // OPTS_DRIVER_H_
