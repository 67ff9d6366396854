#ifndef OPTS_DRIVER_H_
#define OPTS_DRIVER_H_

#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "fs.h"

namespace opts {

// What report mode needs of the error-reporting wrapper.
class Reporter {
 public:
  virtual ~Reporter() = default;
  // Formats printf-style ("%s" inserts the value unchanged) and hands the
  // text over.
  virtual void Messagef(std::string_view format, std::string_view value) = 0;
  // Waits for delivery, at most the flush time-out.
  virtual void Flush() = 0;
};

// Builds the wrapper; it lives until the process ends (never deleted). An
// error ends report mode at once with status 0.
using ReporterFactory = std::function<base::Result<Reporter*>(
    const std::string& programName, const std::string& dsn)>;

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
int runProgram(const std::vector<std::string>& argv, FileSystem& fs,
               const ReporterFactory& newReporter,
               std::ostream& err = std::cerr, std::ostream& out = std::cout);

}  // namespace opts

#endif  // OPTS_DRIVER_H_
