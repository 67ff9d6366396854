#ifndef OPTS_REPORT_REPORTER_H_
#define OPTS_REPORT_REPORTER_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reporting/delivery.h"

namespace report {

// What report mode needs of the error-reporting wrapper.
class Reporter {
 public:
  virtual ~Reporter() = default;
  // Formats printf-style ("%s" inserts the value unchanged) and hands the
  // text over. Gives the event's identifier, or none when nothing was
  // handed over.
  virtual std::optional<std::string> Messagef(std::string_view format,
                                              std::string_view value) = 0;
  // Waits for delivery, at most the flush time-out, and gives what was
  // handed over and not accepted by the server: empty when all of it was,
  // when nothing was handed over, and without a DSN.
  virtual std::vector<reporting::Undelivered> Flush() = 0;
  // Whether a DSN is in force, so that what is handed over is sent.
  virtual bool HasDsn() const = 0;
};

// Builds the wrapper; it lives until the process ends (never deleted). An
// error ends report mode at once with status 0.
using ReporterFactory = std::function<base::Result<Reporter*>(
    const std::string& programName, const std::string& dsn)>;

}  // namespace report

#endif  // OPTS_REPORT_REPORTER_H_
