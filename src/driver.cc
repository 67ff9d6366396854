/*
 * Turns a command line into one run of the tool and its exit status. runProgram parses the
 * options, returns at once for help, version or a problem, and otherwise passes the file access
 * and diagnostics to update, check or report mode.
 */
#include "driver.h"

#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "flags.h"
#include "report/check.h"
#include "report/check_output.h"
#include "report/run.h"
#include "update/run.h"

namespace opts {
namespace {

// Report mode's comparison, printed instead of sent, with diff's statuses.
int runCheck(base::FileSystem& fs, livefile::LiveFiles& liveFiles,
             const arguments& args, base::Diagnostics& diag, base::Output out) {
  const auto difs = report::runCheckAndReport(fs, liveFiles, args, diag);
  // A failed comparison has its own status, so a script can tell it from differences found, which
  // give 1.
  if (!difs) {
    diag.say(difs.error());
    return 2;
  }
  out << (args.format == "json"
              ? report::checkJson(*difs, args.oldPath, args.curPath)
              : report::checkText(*difs));
  out.flush();
  return difs->empty() ? 0 : 1;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, base::FileSystem& fs,
               livefile::LiveFiles& liveFiles,
               const report::ReporterFactory& newReporter, base::Output err,
               base::Output out) {
  const std::string program =
      argv.empty() ? std::string("korv-php-opts") : programName(argv[0]);
  // begin() + 1 is valid only when argv has an element, hence the separate empty case.
  const std::vector<std::string> rest =
      argv.empty() ? std::vector<std::string>()
                   : std::vector<std::string>(argv.begin() + 1, argv.end());
  const parsedFlags flags = parseFlags(program, rest, err, out);
  switch (flags.outcome) {
    case FlagsOutcome::Run:
      break;
    case FlagsOutcome::Help:
      return 0;
    case FlagsOutcome::Version:
      out << versionText();
      return 0;
    case FlagsOutcome::Problem:
      return 2;
  }
  const arguments& args = flags.args;
  base::Diagnostics diag(err, base::isDebugEnabled());
  // parseFlags refuses -check together with -update, so at most one of these two tests holds. With
  // neither set, control falls through to report mode.
  if (args.isUpdate)
    return update::runUpdateMode(fs, liveFiles, args, diag, out);
  if (args.isCheck) return runCheck(fs, liveFiles, args, diag, out);
  return report::runReportMode(program, fs, liveFiles, args, newReporter, diag);
}

}  // namespace opts
