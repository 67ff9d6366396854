#ifndef OPTS_BASE_ARGUMENTS_H_
#define OPTS_BASE_ARGUMENTS_H_

#include <string>

namespace base {

// The DSN fixed when the tool was built; empty when none was given.
const std::string& builtinSentryDSN();

// The settings read from the command line. A plain value record: every
// field starts at its built-in default, and parseFlags changes only what the
// command line sets.
struct arguments {
  std::string oldPath = "/usr/share/korv-php-opts/.default.module.ini";
  std::string curPath = "/usr/share/korv-php-opts/module.ini";
  std::string newPath = "/var/korvane/files/wardline/module.ini";
  bool isRemoveKeys = false;
  bool isPrettyFormat = false;
  bool isUpdate = false;
  std::string sentryDSN = builtinSentryDSN();
  // With isUpdate: show the change as a diff instead of saving it.
  bool isDryRun = false;
  // Print the version instead of running a mode.
  bool isVersion = false;
  // Instead of report mode: print the differences it would send, and send
  // nothing.
  bool isCheck = false;
  // How isCheck prints them: "text" or "json" (parseFlags takes no other).
  std::string format = "text";
  // With isUpdate: print what the update decided, key by key.
  bool isVerbose = false;
  // With isUpdate: change only the lines of the keys the update changes.
  bool isKeepLayout = false;

  bool operator==(const arguments&) const = default;
};

}  // namespace base

#endif  // OPTS_BASE_ARGUMENTS_H_
