#ifndef OPTS_FLAGS_H_
#define OPTS_FLAGS_H_

#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace opts {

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
};

// The last element of a path: trailing slashes are dropped first.
//   "/usr/sbin/korv-php-opts" gives "korv-php-opts";
//   "/usr/sbin/tool/" gives "tool";  "" gives ".";  "///" gives "/".
std::string programName(std::string_view firstArgument);

// Reads the options in args (the command line without the program name)
// from left to right and gives the record. Reading stops, without error, at
// the first argument that is empty, "-" or does not begin with "-", and
// after "--". A problem (an unknown or malformed option, a bad boolean
// value, a missing value) writes one line and then the usage text to err
// and stops reading; "-h" and "-help" write the usage text alone. In every
// case the record keeps what was read before the stop and the defaults for
// the rest; no error reaches the caller.
arguments parseFlags(const std::string& programName,
                     const std::vector<std::string>& args,
                     std::ostream& err = std::cerr);

// The usage text, one option per two lines in byte order of the names,
// with the built-in defaults of the string options. A secret key inside
// the built-in DSN is shown as "[redacted]".
std::string usageText(const std::string& programName);

// dsn with the secret key of its user part replaced by "[redacted]":
//   "https://pub:sec@host/1" gives "https://pub:[redacted]@host/1";
//   "https://pub@host/1" and texts that are no URL are given unchanged.
std::string redactDSN(std::string_view dsn);

}  // namespace opts

#endif  // OPTS_FLAGS_H_
