#ifndef OPTS_FLAGS_H_
#define OPTS_FLAGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/arguments.h"
#include "base/output.h"

namespace opts {

using base::arguments;

// The last element of a path: trailing slashes are dropped first.
//   "/usr/sbin/korv-php-opts" gives "korv-php-opts";
//   "/usr/sbin/tool/" gives "tool";  "" gives ".";  "///" gives "/".
std::string programName(std::string_view firstArgument);

// How reading the command line ended.
enum class FlagsOutcome {
  Run,      // every argument was read: run the mode the record selects
  Help,     // "-h", "-help" or "--help": the usage text was written to out;
            // run nothing
  Version,  // every argument was read and -version is set: run nothing
  Problem,  // a problem line and the usage text were written; run nothing
};

// What parseFlags read, and whether the tool may act on it.
struct parsedFlags {
  arguments args;
  FlagsOutcome outcome = FlagsOutcome::Run;
};

// Reads the options in args (the command line without the program name)
// from left to right. The tool takes no positional arguments, so anything
// left over is a problem: a positional argument, "-", the empty argument or
// anything after "--" (a lone "--" at the end is fine). A problem (an
// unknown or malformed option, a bad boolean value, a missing value, a
// -format other than text or json, an unexpected argument, and once all is
// read -check with -update) writes one line and then the usage text to err
// and ends reading with the outcome Problem. "-h" and "-help" (one or two
// dashes, any attached value) ask for help: the usage text alone goes to
// out, and reading ends with Help. A command line without either that sets
// -version gives Version. Only the outcome Run lets a mode run:
//   {"-update", "-cur", "m.ini"}     Run, isUpdate and curPath set
//   {"-version", "-update"}          Version
//   {"-update", "--help", "m.ini"}   Help: the rest is not read
//   {"-version", "m.ini"}            Problem: unexpected argument: "m.ini"
//   {"-update", "m.ini"}             Problem: unexpected argument: "m.ini"
//   {"-update", "--remove_keys"}     Problem: flag provided but not defined:
//                                    -remove_keys
//   {"-format", "xml"}               Problem: invalid value "xml" for
//                                    -format: want text or json
//   {"-check", "-update"}            Problem: -check and -update cannot be
//                                    used together
parsedFlags parseFlags(const std::string& programName,
                       const std::vector<std::string>& args,
                       base::Output err = base::Output::standardError(),
                       base::Output out = base::Output::standardOutput());

// The usage text, one option per two lines in byte order of the names,
// with the built-in defaults of the string options. A secret key inside
// the built-in DSN is shown as "[redacted]".
std::string usageText(const std::string& programName);

// "korv-php-opts VERSION" and a line feed, with the version the tool was
// built as, e.g. "korv-php-opts 0.1.0\n".
std::string versionText();

}  // namespace opts

#endif  // OPTS_FLAGS_H_
