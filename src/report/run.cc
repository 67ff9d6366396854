#include "report/run.h"

#include <vector>

#include "report/check.h"
#include "reporting/event.h"

namespace report {

int runReportMode(const std::string& programName, base::FileSystem& fs,
                  livefile::LiveFiles& liveFiles, const base::arguments& args,
                  const ReporterFactory& newReporter, base::Diagnostics& diag) {
  auto made = newReporter(programName, args.sentryDSN);
  if (!made) {
    // Nothing is compared, so whether this run had a report is not known;
    // but a DSN that cannot be used loses every report, so it is said on
    // every run.
    diag.say(nothingReportedPrefix + base::errorLine(made.error()));
    return 0;
  }
  if (*made == nullptr) return 0;
  Reporter& reporter = **made;

  const auto difs = runCheckAndReport(fs, liveFiles, args, diag);
  if (difs && !difs->empty()) {
    reporter.Messagef(reportFormat,
                      reportText(*difs, reporting::maxMessageLength));
  }
  const std::vector<reporting::Undelivered> undelivered = reporter.Flush();

  // Without a DSN nothing was meant to go anywhere, so nothing was lost.
  if (!reporter.HasDsn()) {
    if (!difs) diag.note(difs.error());
    return 0;
  }
  if (!difs) diag.say(nothingReportedPrefix + base::errorLine(difs.error()));
  for (const reporting::Undelivered& lost : undelivered) {
    diag.say("report not delivered to " + lost.host + ": " + lost.reason);
  }
  return 0;
}

}  // namespace report
