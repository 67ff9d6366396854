#ifndef OPTS_REPORT_RUN_H_
#define OPTS_REPORT_RUN_H_

#include <string>

#include "base/arguments.h"
#include "base/diagnostics.h"
#include "base/fs.h"
#include "livefile/live_file.h"
#include "report/reporter.h"

namespace report {

// How a line begins that tells why a run reported nothing.
inline constexpr const char* nothingReportedPrefix = "nothing reported: ";

// Report mode: builds a reporter with newReporter, compares the old
// defaults with the live file and, when they differ, hands over one message
// "Configs differ: ..."; the reporter is flushed on every way out once it
// exists. Nothing is compared when the reporter is refused. Gives the exit
// status, always 0.
//
// A report lost is said on diag, one line each (after the prefix
// "korv-php-opts: " that diag writes):
//   a refused reporter (a DSN that cannot be used), whatever the files say:
//     "nothing reported: [Sentry] DsnParseError: invalid scheme";
//   with a DSN in force, a file that cannot be loaded:
//     "nothing reported: /etc/php/module.ini:3: empty key name: = 1";
//   with a DSN in force, each report the flush gives as not accepted:
//     "report not delivered to 127.0.0.1:9000: server answered HTTP 500".
// Without a DSN nothing is said, and a load error is only a debug note; a
// run with nothing to report says nothing either.
int runReportMode(const std::string& programName, base::FileSystem& fs,
                  livefile::LiveFiles& liveFiles, const base::arguments& args,
                  const ReporterFactory& newReporter, base::Diagnostics& diag);

}  // namespace report

#endif  // OPTS_REPORT_RUN_H_
