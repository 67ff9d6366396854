#ifndef OPTS_REPORT_RUN_H_
#define OPTS_REPORT_RUN_H_

#include <string>

#include "base/arguments.h"
#include "base/diagnostics.h"
#include "base/fs.h"
#include "livefile/live_file.h"
#include "report/reporter.h"

namespace report {

// Report mode: builds a reporter with newReporter, compares the old
// defaults with the live file and, when they differ, hands over one message
// "Configs differ: ..."; the reporter is flushed on every way out once it
// exists. Nothing is compared when the reporter is refused. Gives the exit
// status, always 0; every error it meets goes to diag as a debug note.
int runReportMode(const std::string& programName, base::FileSystem& fs,
                  livefile::LiveFiles& liveFiles, const base::arguments& args,
                  const ReporterFactory& newReporter, base::Diagnostics& diag);

}  // namespace report

#endif  // OPTS_REPORT_RUN_H_
