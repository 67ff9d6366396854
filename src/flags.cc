/*
 * Reads the command line into an arguments record and writes the usage and version texts. One
 * static table describes the options: parseFlags looks names up in it and stores values through
 * its member pointers, and usageText prints the same rows, so a new option needs a row there and a
 * field in arguments. Parsing stops at the first problem or help request; the outcome tells the
 * caller whether the record may be acted on.
 */
#include "flags.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "base/redact.h"
#include "base/text.h"

namespace opts {

std::string programName(std::string_view firstArgument) {
  if (firstArgument.empty()) return ".";
  while (!firstArgument.empty() && firstArgument.back() == '/') {
    firstArgument.remove_suffix(1);
  }
  // The argument was not empty on entry, so nothing left means it was all slashes.
  if (firstArgument.empty()) return "/";
  const std::size_t slash = firstArgument.rfind('/');
  if (slash != std::string_view::npos) firstArgument.remove_prefix(slash + 1);
  return std::string(firstArgument);
}

namespace {

// One row of the option table. isBool decides which member pointer is set: flag when true, text
// when false. The other stays null and must not be applied to a record, so code tests isBool
// before it uses either.
struct Option {
  const char* name;
  bool isBool;
  const char* usage;
  std::string arguments::*text = nullptr;
  bool arguments::*flag = nullptr;
  // The only values a string option takes; empty when it takes any.
  std::span<const std::string_view> choices = {};
};

constexpr std::string_view formats[] = {"text", "json"};

// In the order of definition; the usage text sorts them by name.
const std::array<Option, 13>& options() {
  // The array size must match the number of rows: a larger size would leave rows with a null name,
  // which findOption and usageText would then read as a string.
  static const std::array<Option, 13> list = {{
      {"old", false, "Path to default ini file", &arguments::oldPath},
      {"cur", false, "Path to module.ini file", &arguments::curPath},
      {"new", false, "Path to ini file from files.korvane",
       &arguments::newPath},
      {"sentry_dsn", false, "Sentry data source name", &arguments::sentryDSN},
      {"remove-keys", true,
       "Remove keys if they are missing from files.korvane ini file", nullptr,
       &arguments::isRemoveKeys},
      {"pretty", true,
       "Format output of ini file to align '=' sign with spaces", nullptr,
       &arguments::isPrettyFormat},
      {"update", true, "Update module.ini with values from new config file",
       nullptr, &arguments::isUpdate},
      {"dry-run", true, "Show the changes -update would make, without writing",
       nullptr, &arguments::isDryRun},
      {"version", true, "Print the version and exit", nullptr,
       &arguments::isVersion},
      {"check", true,
       "Print the differences between -old and -cur and exit 1 if there are "
       "any; send nothing",
       nullptr, &arguments::isCheck},
      {"format", false, "Output format of -check: text or json",
       &arguments::format, nullptr, formats},
      {"verbose", true, "With -update, print what the update changed", nullptr,
       &arguments::isVerbose},
      {"keep-layout", true,
       "Keep every line the update does not change as it is", nullptr,
       &arguments::isKeepLayout},
  }};
  return list;
}

// Names match exactly, case included. The result points into the static table, so it stays valid
// after the call; null means there is no such option.
const Option* findOption(std::string_view name) {
  for (const Option& option : options()) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// The spellings a boolean option accepts; anything else is a parse error.
bool parseBool(std::string_view text, bool& value) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) {
      value = true;
      return true;
    }
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) {
      value = false;
      return true;
    }
  }
  // On failure value is left as the caller had it.
  return false;
}

// {"text", "json"} gives "text or json".
std::string alternatives(std::span<const std::string_view> choices) {
  std::string text;
  for (std::string_view choice : choices) {
    if (!text.empty()) text += " or ";
    text += choice;
  }
  return text;
}

}  // namespace

std::string versionText() {
  return std::string("korv-php-opts ") + KORV_VERSION + "\n";
}

std::string usageText(const std::string& programName) {
  std::vector<const Option*> sorted;
  for (const Option& option : options()) sorted.push_back(&option);
  // The names are C strings, so without string_view the comparison would order pointers rather
  // than text.
  std::sort(sorted.begin(), sorted.end(), [](const Option* a, const Option* b) {
    return std::string_view(a->name) < std::string_view(b->name);
  });

  const arguments defaults;
  std::string text = "Usage of " + programName + ":\n";
  for (const Option* option : sorted) {
    text += "  -";
    text += option->name;
    if (!option->isBool) text += " string";
    text += "\n    \t";
    text += option->usage;
    // Only non-empty defaults are shown; every boolean defaults to false.
    if (!option->isBool) {
      std::string value = defaults.*(option->text);
      if (option->text == &arguments::sentryDSN) value = base::redactDSN(value);
      if (!value.empty()) text += " (default " + base::quote(value) + ")";
    }
    text += "\n";
  }
  return text;
}

parsedFlags parseFlags(const std::string& programName,
                       const std::vector<std::string>& args, base::Output err,
                       base::Output out) {
  parsedFlags result;
  arguments& read = result.args;
  // Returns a copy of result taken after the outcome is set, so "return fail(...)" ends parsing
  // and still hands back the options read so far.
  auto fail = [&](const std::string& line) {
    err << line << "\n" << usageText(programName);
    result.outcome = FlagsOutcome::Problem;
    return result;
  };
  auto unexpected = [&](const std::string& arg) {
    return fail("unexpected argument: " + base::quote(arg));
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Catches the empty argument and a lone "-" too, and guarantees that arg[1] exists below.
    if (arg.size() < 2 || arg[0] != '-') return unexpected(arg);
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options; nothing may follow
        if (i + 1 < args.size()) return unexpected(args[i + 1]);
        break;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Refuses forms such as "---old" and "-=x", which would otherwise be looked up under a
    // malformed or empty name.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + arg);
    }
    bool hasValue = false;
    std::string_view value;
    // Only the first "=" splits, so "-old=a=b" gives the value "a=b". hasValue keeps "-old=", an
    // empty value, apart from "-old", which takes the next argument.
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    const Option* option = findOption(name);
    if (option == nullptr) {
      // Help is not in the table, so it is recognised only after the lookup fails. Later arguments
      // are not read, even if they are malformed.
      if (name == "h" || name == "help") {
        out << usageText(programName);
        result.outcome = FlagsOutcome::Help;
        return result;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }

    if (option->isBool) {
      bool& flag = read.*(option->flag);
      // A boolean takes a value only after "=". In "-update false" the flag becomes true and
      // "false" is then refused as an unexpected argument.
      if (!hasValue) {
        flag = true;
      } else if (!parseBool(value, flag)) {
        flag = false;
        return fail("invalid boolean value " + base::quote(value) + " for -" +
                    std::string(name) + ": parse error");
      }
      continue;
    }

    if (!hasValue) {
      // A string option takes the next argument whatever it looks like.
      if (i + 1 == args.size()) {
        return fail("flag needs an argument: -" + std::string(name));
      }
      // Moving i past the value keeps the loop from reading it as an option: {"-old", "-cur"} sets
      // oldPath to "-cur".
      value = args[++i];
    }
    // Applies to both ways of giving a value, so "-format=" fails here because the empty string is
    // not a choice.
    if (!option->choices.empty() &&
        std::find(option->choices.begin(), option->choices.end(), value) ==
            option->choices.end()) {
      return fail("invalid value " + base::quote(value) + " for -" +
                  std::string(name) + ": want " +
                  alternatives(option->choices));
    }
    // A repeated option overwrites the earlier value, so the last one counts.
    read.*(option->text) = std::string(value);
  }
  // -check replaces report mode; it has nothing to say about an update.
  if (read.isCheck && read.isUpdate) {
    return fail("-check and -update cannot be used together");
  }
  // Set last, so a problem or a help request on the same command line wins over -version.
  if (read.isVersion) result.outcome = FlagsOutcome::Version;
  return result;
}

}  // namespace opts
