#include "report/run.h"

#include <vector>

#include "report/check.h"
#include "reporting/event.h"

namespace report {
namespace {

// Flushes the reporter however report mode is left.
class FlushOnExit {
 public:
  explicit FlushOnExit(Reporter& flushed) : reporter(flushed) {}
  FlushOnExit(const FlushOnExit&) = delete;
  FlushOnExit& operator=(const FlushOnExit&) = delete;
  ~FlushOnExit() { reporter.Flush(); }

 private:
  Reporter& reporter;
};

}  // namespace

int runReportMode(const std::string& programName, base::FileSystem& fs,
                  livefile::LiveFiles& liveFiles, const base::arguments& args,
                  const ReporterFactory& newReporter, base::Diagnostics& diag) {
  auto reporter = newReporter(programName, args.sentryDSN);
  if (!reporter) {
    diag.note(reporter.error());
    return 0;
  }
  if (*reporter == nullptr) return 0;
  FlushOnExit flush(**reporter);

  base::Status loadError;
  const std::vector<keyDif> difs =
      runCheckAndReport(fs, liveFiles, args, diag, &loadError);
  if (loadError) diag.note(*loadError);
  if (!difs.empty())
    (*reporter)->Messagef(reportFormat,
                          reportText(difs, reporting::maxMessageLength));
  return 0;
}

}  // namespace report
