#ifndef OPTS_BASE_DIAGNOSTICS_H_
#define OPTS_BASE_DIAGNOSTICS_H_

#include <string>
#include <string_view>

#include "base/output.h"
#include "base/result.h"

namespace base {

// The environment variable that turns on the debug output.
inline constexpr const char* debugVariable = "KORV_PHP_OPTS_DEBUG";

// Whether debugVariable is set and not empty, as the environment says now.
bool isDebugEnabled();

// The lines the tool writes to its error stream, each "korv-php-opts: TEXT"
// with every byte that could split the line or reach the terminal as a
// control sequence written as \xHH (base::escapeUnprintable).
class Diagnostics {
 public:
  // Debug lines go to err only when isDebug is set.
  Diagnostics(Output err, bool isDebug) : stream(err), isDebugOn(isDebug) {}

  // A line written whatever the debug switch says.
  void say(std::string_view text);
  void say(const Error& error) { say(errorLine(error)); }
  // A line written only under the debug switch: what a mode otherwise keeps
  // to itself.
  void note(std::string_view text) {
    if (isDebugOn) say(text);
  }
  void note(const Error& error) {
    if (isDebugOn) say(error);
  }
  bool isDebug() const { return isDebugOn; }

 private:
  const Output stream;
  const bool isDebugOn;
};

}  // namespace base

#endif  // OPTS_BASE_DIAGNOSTICS_H_
