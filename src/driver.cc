#include "driver.h"

#include <cstdlib>
#include <utility>

#include "check.h"
#include "diff.h"
#include "flags.h"
#include "inidoc/file.h"
#include "inidoc/writer.h"
#include "update.h"

namespace opts {
namespace {

// Writes the errors a mode swallows, but only when diagnostics are asked for.
class Diagnostics {
 public:
  explicit Diagnostics(std::ostream& err) : err(err) {
    const char* value = std::getenv("KORV_PHP_OPTS_DEBUG");
    isEnabled = value != nullptr && *value != '\0';
  }
  void note(const base::Error& error) {
    if (isEnabled) err << "korv-php-opts: " << base::errorLine(error) << "\n";
  }

 private:
  std::ostream& err;
  bool isEnabled = false;
};

// Flushes the reporter however report mode is left.
class FlushOnExit {
 public:
  explicit FlushOnExit(Reporter& reporter) : reporter(reporter) {}
  FlushOnExit(const FlushOnExit&) = delete;
  FlushOnExit& operator=(const FlushOnExit&) = delete;
  ~FlushOnExit() { reporter.Flush(); }

 private:
  Reporter& reporter;
};

// Update mode stops with status 1 and one line that says why, for the log
// of the package script or timer that ran it.
int stopUpdate(std::ostream& err, const base::Error& error) {
  err << "korv-php-opts: " << base::errorLine(error) << "\n";
  return 1;
}

int runUpdateMode(FileSystem& fs, const arguments& args, std::ostream& err,
                  std::ostream& out) {
  auto cur = runUpdate(fs, args);
  if (!cur) return stopUpdate(err, cur.error());
  // Set right before the save and after the rules, so nothing else sees it.
  inidoc::AlignedOutput = args.isPrettyFormat;
  if (args.isDryRun) {
    auto text = (*cur)->writeToBuffer("");
    if (!text) return stopUpdate(err, text.error());
    auto current = fs.ReadFile(args.curPath);
    if (!current) return stopUpdate(err, current.error());
    out << unifiedDiff(*current, *text, args.curPath,
                       args.curPath + " (updated)");
    out.flush();
    return 0;
  }
  if (base::Status saved = (*cur)->SaveToIndent(args.curPath, "")) {
    return stopUpdate(err, *saved);
  }
  return 0;
}

int runReportMode(const std::string& program, FileSystem& fs,
                  const arguments& args, const ReporterFactory& newReporter,
                  Diagnostics& diag) {
  auto reporter = newReporter(program, args.sentryDSN);
  if (!reporter) {
    diag.note(reporter.error());
    return 0;
  }
  if (*reporter == nullptr) return 0;
  FlushOnExit flush(**reporter);

  base::Status loadError;
  const std::vector<keyDif> difs = runCheckAndReport(fs, args, &loadError);
  if (loadError) diag.note(*loadError);
  if (!difs.empty()) (*reporter)->Messagef(reportFormat, reportText(difs));
  return 0;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, FileSystem& fs,
               const ReporterFactory& newReporter, std::ostream& err,
               std::ostream& out) {
  const std::string program =
      argv.empty() ? std::string("korv-php-opts") : programName(argv[0]);
  const std::vector<std::string> rest =
      argv.empty() ? std::vector<std::string>()
                   : std::vector<std::string>(argv.begin() + 1, argv.end());
  const parsedFlags flags = parseFlags(program, rest, err);
  switch (flags.outcome) {
    case FlagsOutcome::Run:
      break;
    case FlagsOutcome::Help:
      return 0;
    case FlagsOutcome::Problem:
      return 2;
  }
  const arguments& args = flags.args;
  if (args.isUpdate) return runUpdateMode(fs, args, err, out);
  Diagnostics diag(err);
  return runReportMode(program, fs, args, newReporter, diag);
}

}  // namespace opts
