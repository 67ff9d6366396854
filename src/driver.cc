#include "driver.h"

#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "check.h"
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
  // A path or a DSN error may hold any byte; none may split the line or
  // reach the terminal as a control sequence.
  void note(const base::Error& error) {
    if (isEnabled) {
      err << "korv-php-opts: " << base::escapeUnprintable(error.message)
          << "\n";
    }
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

int runUpdateMode(FileSystem& fs, const arguments& args, Diagnostics& diag) {
  auto cur = runUpdate(fs, args);
  if (!cur) {
    diag.note(cur.error());
    return 1;
  }
  // Set right before the save and after the rules, so nothing else sees it.
  inidoc::AlignedOutput = args.isPrettyFormat;
  if (base::Status saved = (*cur)->SaveToIndent(args.curPath, "")) {
    diag.note(*saved);
    return 1;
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
               const ReporterFactory& newReporter, std::ostream& err) {
  const std::string program =
      argv.empty() ? std::string("korv-php-opts") : programName(argv[0]);
  const std::vector<std::string> rest =
      argv.empty() ? std::vector<std::string>()
                   : std::vector<std::string>(argv.begin() + 1, argv.end());
  const arguments args = parseFlags(program, rest, err);
  Diagnostics diag(err);
  if (args.isUpdate) return runUpdateMode(fs, args, diag);
  return runReportMode(program, fs, args, newReporter, diag);
}

}  // namespace opts
