// Feeds an arbitrary command line to the option parser: the input split at
// NUL bytes is argv, the first piece the program's path. The program name
// is the path's last element. Reading ends in one of four ways: Run, or
// Version exactly when -version is set, with nothing written; Help with the
// usage text alone, on the output stream; or Problem with one of the problem
// lines and then the usage text, on the error stream. What Run and Version read
// comes from the arguments, and written back as a command line, in either form
// of a string option, reads the same.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "flags.h"
#include "fuzz_target.h"

namespace {

using opts::arguments;
using opts::fuzzing::split;
using opts::fuzzing::violated;

struct TextOption {
  const char* name;
  std::string arguments::*field;
};
constexpr TextOption textOptions[] = {
    {"old", &arguments::oldPath},
    {"cur", &arguments::curPath},
    {"new", &arguments::newPath},
    {"sentry_dsn", &arguments::sentryDSN},
};

struct BoolOption {
  const char* name;
  bool arguments::*field;
};
constexpr BoolOption boolOptions[] = {
    {"remove-keys", &arguments::isRemoveKeys},
    {"pretty", &arguments::isPrettyFormat},
    {"update", &arguments::isUpdate},
    {"dry-run", &arguments::isDryRun},
    {"version", &arguments::isVersion},
};

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

void checkProgramName(std::string_view path, const std::string& name) {
  bool isRight;
  if (path.empty()) {
    isRight = name == ".";
  } else if (path.find_first_not_of('/') == std::string_view::npos) {
    isRight = name == "/";
  } else {
    path = path.substr(0, path.find_last_not_of('/') + 1);
    isRight = !name.empty() && name.find('/') == std::string::npos &&
              (path == name || endsWith(path, "/" + name));
  }
  if (!isRight) {
    violated("program name " + base::quote(name) + " of " + base::quote(path));
  }
}

bool isInSome(std::string_view text, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.find(text) != std::string::npos) return true;
  }
  return false;
}

void checkProblemLine(const std::string& line,
                      const std::vector<std::string>& args) {
  for (const char* prefix :
       {"bad flag syntax: ", "flag provided but not defined: -",
        "flag needs an argument: -",
        "unexpected argument: ", "invalid boolean value "}) {
    const std::string_view start(prefix);
    if (line.rfind(start, 0) != 0) continue;
    const std::string_view rest = std::string_view(line).substr(start.size());
    if (start == "unexpected argument: ") {
      for (const std::string& arg : args) {
        if (base::quote(arg) == rest) return;
      }
    } else if (start == "invalid boolean value ") {
      if (rest.find(" for -") != std::string_view::npos &&
          endsWith(rest, ": parse error")) {
        return;
      }
    } else if (isInSome(rest, args)) {
      return;
    }
  }
  violated("problem line " + base::quote(line));
}

// The record as a command line; the form of each string option follows
// the length of its value, so both forms occur.
std::vector<std::string> written(const arguments& args) {
  std::vector<std::string> line;
  for (const TextOption& option : textOptions) {
    const std::string& value = args.*(option.field);
    if (value.size() % 2 == 0) {
      line.push_back("-" + std::string(option.name) + "=" + value);
    } else {
      line.push_back("--" + std::string(option.name));
      line.push_back(value);
    }
  }
  for (const BoolOption& option : boolOptions) {
    line.push_back("-" + std::string(option.name) +
                   (args.*(option.field) ? "" : "=false"));
  }
  return line;
}

void checkRead(const opts::parsedFlags& got,
               const std::vector<std::string>& args) {
  const arguments& read = got.args;
  const arguments defaults;
  for (const TextOption& option : textOptions) {
    const std::string& value = read.*(option.field);
    if (value != defaults.*(option.field) && !isInSome(value, args)) {
      violated(std::string("-") + option.name + " read as " +
               base::quote(value) + ", in no argument");
    }
  }
  std::ostringstream err, out;
  const opts::parsedFlags again =
      opts::parseFlags("tool", written(read), err, out);
  if (again.outcome != got.outcome || !(again.args == read)) {
    violated("the record written as a command line reads otherwise: " +
             err.str());
  }
}

int oneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> argv =
      split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
  const std::string program = opts::programName(argv.front());
  checkProgramName(argv.front(), program);
  const std::vector<std::string> args(argv.begin() + 1, argv.end());

  std::ostringstream err, out;
  const opts::parsedFlags got = opts::parseFlags(program, args, err, out);
  const std::string text = err.str();
  const std::string usage = opts::usageText(program);
  if (got.outcome == opts::FlagsOutcome::Help) {
    if (!text.empty()) violated("Help wrote to err " + base::quote(text));
    if (out.str() != usage) violated("Help wrote " + base::quote(out.str()));
    return 0;
  }
  if (!out.str().empty()) violated("wrote to out " + base::quote(out.str()));
  switch (got.outcome) {
    case opts::FlagsOutcome::Run:
    case opts::FlagsOutcome::Version:
      if (!text.empty()) violated("Run or Version wrote " + base::quote(text));
      if (got.args.isVersion != (got.outcome == opts::FlagsOutcome::Version)) {
        violated("Version without -version, or -version without it");
      }
      checkRead(got, args);
      break;
    case opts::FlagsOutcome::Help:
      break;  // checked above
    case opts::FlagsOutcome::Problem:
      if (text.size() <= usage.size() ||
          text.compare(text.size() - usage.size(), usage.size(), usage) != 0 ||
          text[text.size() - usage.size() - 1] != '\n') {
        violated("Problem wrote " + base::quote(text));
        break;
      }
      checkProblemLine(text.substr(0, text.size() - usage.size() - 1), args);
      break;
  }
  return 0;
}

}  // namespace

KORV_FUZZ_TARGET(FlagsFuzzTest, "flags", oneInput)
