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
// With -update: loads the three files through fs, updates the live document
// and saves it over its path, in the aligned layout only with -pretty.
// Status 1 when a load or the save fails, with the live file untouched
// after a load failure; else 0.
//
// Otherwise report mode: builds a reporter with newReporter, compares the
// old defaults with the live file and, when they differ, hands over one
// message "Configs differ: ..."; the reporter is flushed on every way out
// once it exists. Always status 0; nothing is compared when the reporter
// is refused.
//
// Writes to err only what the option parser writes, and, when the
// environment variable KORV_PHP_OPTS_DEBUG is set and not empty, one line
// "korv-php-opts: ERROR" for each error that a mode otherwise swallows.
int runProgram(const std::vector<std::string>& argv, FileSystem& fs,
               const ReporterFactory& newReporter,
               std::ostream& err = std::cerr);

}  // namespace opts

#endif  // OPTS_DRIVER_H_
