#ifndef OPTS_DRIVER_H_
#define OPTS_DRIVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/output.h"
#include "livefile/live_file.h"
#include "report/reporter.h"

namespace opts {

// Runs the tool on the command line argv (the program path first; an empty
// argv runs as "korv-php-opts" with no options) and gives the exit status.
//
// A command line with a problem runs nothing and gives 2 (the option
// parser has written its line and the usage text to err); "-h", "-help" and
// "--help" write the usage text to out, run nothing and give 0; -version
// writes versionText() to out, runs nothing and gives 0.
//
// With -update: update mode (update/run.h), the defaults read through fs
// and the live file through liveFiles; status 1, with one line
// "korv-php-opts: ERROR" on err, when it fails, else 0.
//
// With -check: report mode's comparison (report/check.h), nothing sent and
// no reporter made; the differences go to out as -format says
// (report/check_output.h), and the status is diff's: 0 when there are none,
// 1 when there are, 2, with one line "korv-php-opts: ERROR" on err, when a
// file cannot be compared (it cannot be read or parsed, or the live file's
// directories are not trusted).
//
// Otherwise report mode (report/run.h) with newReporter: always status 0,
// with one line on err for each report it loses.
//
// When the environment variable KORV_PHP_OPTS_DEBUG is set and not empty,
// report mode also writes one line "korv-php-opts: ERROR" to err for each
// error it otherwise swallows.
int runProgram(const std::vector<std::string>& argv, base::FileSystem& fs,
               livefile::LiveFiles& liveFiles,
               const report::ReporterFactory& newReporter,
               base::Output err = base::Output::standardError(),
               base::Output out = base::Output::standardOutput());

}  // namespace opts

#endif  // OPTS_DRIVER_H_
