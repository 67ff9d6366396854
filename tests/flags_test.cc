/*
 * Checks how a command line becomes an options record, an outcome and text on two streams, all in
 * process and without touching a file. Most tests walk a table: parseFlags gets a list of
 * arguments and two string streams, and the test compares the returned record or outcome and what
 * was written. The usage text is pinned down in full once and then serves as the expected tail of
 * the problem cases. Values that depend on the built-in DSN are computed from it, so the tests do
 * not assume what it is.
 */
#include "flags.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/redact.h"
#include "base/text.h"

namespace opts {
namespace {

// Every field, so a failing case shows the whole record.
std::string describe(const arguments& a) {
  // The table test compares records through this text instead of field by field. Booleans print as
  // 0 or 1.
  std::ostringstream out;
  out << "old=" << a.oldPath << " cur=" << a.curPath << " new=" << a.newPath
      << " removeKeys=" << a.isRemoveKeys << " pretty=" << a.isPrettyFormat
      << " update=" << a.isUpdate << " dsn=" << a.sentryDSN
      << " dryRun=" << a.isDryRun << " version=" << a.isVersion
      << " check=" << a.isCheck << " format=" << a.format
      << " verbose=" << a.isVerbose;
  return out.str();
}

TEST(ProgramNameTest, TakesTheLastPathElement) {
  struct Case {
    const char* argument;
    const char* name;
  };
  // Trailing slashes are dropped before the last element is taken, so "/usr/sbin/tool/" gives
  // "tool". Two inputs have no element to take: an empty one gives "." and one made only of
  // slashes gives "/".
  const Case cases[] = {
      {"/usr/sbin/korv-php-opts", "korv-php-opts"},
      {"korv-php-opts", "korv-php-opts"},
      {"./bin/tool", "tool"},
      {"/usr/sbin/tool/", "tool"},
      {"tool//", "tool"},
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"/tool", "tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(programName(c.argument), c.name);
  }
}

TEST(FlagsTest, DefaultsAreTheBuiltInPaths) {
  // No parser is involved: these values come from the record itself. The table below relies on
  // them wherever a case leaves a field out.
  const arguments a;
  EXPECT_EQ(a.oldPath, "/usr/share/korv-php-opts/.default.module.ini");
  EXPECT_EQ(a.curPath, "/usr/share/korv-php-opts/module.ini");
  EXPECT_EQ(a.newPath, "/var/korvane/files/wardline/module.ini");
  EXPECT_FALSE(a.isRemoveKeys || a.isPrettyFormat || a.isUpdate);
  // Compared with the function rather than a literal, so the test holds whatever DSN is built in,
  // an empty one included.
  EXPECT_EQ(a.sentryDSN, base::builtinSentryDSN());
}

TEST(FlagsTest, ReadsOptionsAndReportsProblems) {
  // problem: nullptr when nothing at all is written (the outcome Run), ""
  // for the usage text alone on out (Help), otherwise the line that precedes
  // the usage text on err (Problem).
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Fields that are not named keep their defaults, so a case also checks that nothing else was
    // set. The case with every option fills the record by position and therefore depends on the
    // order in which the fields are declared.
    arguments want;
    const char* problem;
  };
  // Reading stops at the first problem or help option: what came before stays set and what follows
  // is ignored, so "-update --bogus=1 -pretty" leaves only isUpdate true. A value is split at the
  // first equals sign, so "-old=x=y" gives "x=y". A string option takes the next argument even if
  // it looks like an option; a boolean never does. The clash of -check and -update is judged after
  // the whole line is read, which is why a later -check=false lifts it and a -pretty behind the
  // clash still counts.
  const Case cases[] = {
      {"no arguments", {}, {}, nullptr},
      {"every option",
       {"-old", "o", "-cur", "c", "-new", "n", "-sentry_dsn", "d",
        "-remove-keys", "-pretty", "-update"},
       {"o", "c", "n", true, true, true, "d"},
       nullptr},
      {"two dashes",
       {"--update", "--pretty"},
       {.isPrettyFormat = true, .isUpdate = true},
       nullptr},
      {"attached values",
       {"-cur=", "-old=x=y", "--new=-n"},
       {.oldPath = "x=y", .curPath = "", .newPath = "-n"},
       nullptr},
      {"string takes a dash argument",
       {"-cur", "-update"},
       {.curPath = "-update"},
       nullptr},
      {"last value wins",
       {"-old", "a", "-old", "b", "-update=1", "-update=F"},
       {.oldPath = "b"},
       nullptr},
      {"boolean spellings",
       {"-pretty=True", "-update=t", "-remove-keys=TRUE"},
       {.isRemoveKeys = true, .isPrettyFormat = true, .isUpdate = true},
       nullptr},
      {"boolean never takes the next argument",
       {"-update", "false", "-pretty"},
       {.isUpdate = true},
       "unexpected argument: \"false\""},
      {"positional argument",
       {"file", "-update"},
       {},
       "unexpected argument: \"file\""},
      {"positional argument after options",
       {"-update", "-remove-keys", "/path/module.ini"},
       {.isRemoveKeys = true, .isUpdate = true},
       "unexpected argument: \"/path/module.ini\""},
      {"single dash", {"-", "-update"}, {}, "unexpected argument: \"-\""},
      {"empty argument", {"", "-update"}, {}, "unexpected argument: \"\""},
      {"anything after a double dash",
       {"-update", "--", "-remove-keys"},
       {.isUpdate = true},
       "unexpected argument: \"-remove-keys\""},
      {"a lone double dash at the end",
       {"-update", "--"},
       {.isUpdate = true},
       nullptr},
      {"dry run",
       {"-update", "-dry-run"},
       {.isUpdate = true, .isDryRun = true},
       nullptr},
      {"verbose",
       {"-update", "-verbose"},
       {.isUpdate = true, .isVerbose = true},
       nullptr},
      {"check as json",
       {"-check", "-format", "json"},
       {.isCheck = true, .format = "json"},
       nullptr},
      {"format without check", {"-format=text"}, {}, nullptr},
      {"check beside a dry run",
       {"-check", "-dry-run"},
       {.isDryRun = true, .isCheck = true},
       nullptr},
      {"format outside its list",
       {"-check", "-format", "JSON", "-update"},
       {.isCheck = true},
       "invalid value \"JSON\" for -format: want text or json"},
      {"empty format",
       {"-format="},
       {},
       "invalid value \"\" for -format: want text or json"},
      {"check with update",
       {"-check", "-update"},
       {.isUpdate = true, .isCheck = true},
       "-check and -update cannot be used together"},
      {"check with update, in either order",
       {"--update", "--check", "-pretty"},
       {.isPrettyFormat = true, .isUpdate = true, .isCheck = true},
       "-check and -update cannot be used together"},
      {"keep layout",
       {"-update", "-keep-layout"},
       {.isUpdate = true, .isKeepLayout = true},
       nullptr},
      {"check turned off again",
       {"-check", "-update", "-check=false"},
       {.isUpdate = true},
       nullptr},
      {"help", {"-h"}, {}, ""},
      {"long help", {"-help"}, {}, ""},
      {"GNU help", {"--help"}, {}, ""},
      {"help with two dashes and a value", {"--help=no"}, {}, ""},
      {"help after update", {"-update", "-h"}, {.isUpdate = true}, ""},
      {"help before update", {"-h", "-update"}, {}, ""},
      {"help ends reading before a positional argument",
       {"--help", "m.ini"},
       {},
       ""},
      {"bad boolean value",
       {"-pretty", "-update=yes"},
       {.isPrettyFormat = true},
       "invalid boolean value \"yes\" for -update: parse error"},
      {"bad boolean resets an earlier true",
       {"-update", "-update=on"},
       {},
       "invalid boolean value \"on\" for -update: parse error"},
      {"missing string value",
       {"-update", "-cur"},
       {.isUpdate = true},
       "flag needs an argument: -cur"},
      {"names are case-sensitive",
       {"-Update"},
       {},
       "flag provided but not defined: -Update"},
      {"undefined name stops reading",
       {"-update", "--bogus=1", "-pretty"},
       {.isUpdate = true},
       "flag provided but not defined: -bogus"},
      {"a misspelt option",
       {"-update", "--remove_keys", "-cur", "m.ini"},
       {.isUpdate = true},
       "flag provided but not defined: -remove_keys"},
      {"three dashes", {"---update"}, {}, "bad flag syntax: ---update"},
      {"equals right after the dash", {"-=x"}, {}, "bad flag syntax: -=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err, out;
    // The error stream comes before the output stream. Both have the same type here, so swapped
    // arguments would compile and fail only in the checks below.
    const parsedFlags got = parseFlags("tool", c.args, err, out);
    // The record is compared for help and problem cases too, which shows how far reading got
    // before it stopped.
    EXPECT_EQ(describe(got.args), describe(c.want));
    // The null test has to come first, because the next branch reads the first character through
    // the pointer.
    if (c.problem == nullptr) {
      EXPECT_EQ(got.outcome, FlagsOutcome::Run);
      EXPECT_EQ(err.str(), "");
      EXPECT_EQ(out.str(), "");
    } else if (*c.problem == '\0') {
      EXPECT_EQ(got.outcome, FlagsOutcome::Help);
      EXPECT_EQ(err.str(), "");
      EXPECT_EQ(out.str(), usageText("tool"));
    } else {
      EXPECT_EQ(got.outcome, FlagsOutcome::Problem);
      // The message and the usage text go out together, and the name in the usage text is the one
      // that was passed to parseFlags.
      EXPECT_EQ(err.str(), std::string(c.problem) + "\n" + usageText("tool"));
      EXPECT_EQ(out.str(), "");
    }
  }
}

TEST(FlagsTest, UsageTextListsOptionsByName) {
  std::string dsnLine = "    \tSentry data source name";
  // The default is mentioned only when there is one, so the expected line has two forms. It passes
  // through redactDSN and then quote, in the same order as the usage text must show it.
  if (!base::builtinSentryDSN().empty()) {
    dsnLine += " (default " +
               base::quote(base::redactDSN(base::builtinSentryDSN())) + ")";
  }
  // Options are listed by name in byte order. String options carry the word string and, when it is
  // not empty, their default; booleans carry neither. The description sits on its own line after
  // four spaces and a tab, and the literals spell out that white space because the comparison is
  // exact.
  const std::string want =
      "Usage of korv-php-opts:\n"
      "  -check\n"
      "    \tPrint the differences between -old and -cur and exit 1 if there "
      "are any; send nothing\n"
      "  -cur string\n"
      "    \tPath to module.ini file (default "
      "\"/usr/share/korv-php-opts/module.ini\")\n"
      "  -dry-run\n"
      "    \tShow the changes -update would make, without writing\n"
      "  -format string\n"
      "    \tOutput format of -check: text or json (default \"text\")\n"
      "  -keep-layout\n"
      "    \tKeep every line the update does not change as it is\n"
      "  -new string\n"
      "    \tPath to ini file from files.korvane (default "
      "\"/var/korvane/files/wardline/module.ini\")\n"
      "  -old string\n"
      "    \tPath to default ini file (default "
      "\"/usr/share/korv-php-opts/.default.module.ini\")\n"
      "  -pretty\n"
      "    \tFormat output of ini file to align '=' sign with spaces\n"
      "  -remove-keys\n"
      "    \tRemove keys if they are missing from files.korvane ini file\n"
      "  -sentry_dsn string\n" +
      dsnLine +
      "\n"
      "  -update\n"
      "    \tUpdate module.ini with values from new config file\n"
      "  -verbose\n"
      "    \tWith -update, print what the update changed\n"
      "  -version\n"
      "    \tPrint the version and exit\n";
  EXPECT_EQ(usageText("korv-php-opts"), want);
}

// -version is a boolean option: the whole command line is still read, and
// a problem anywhere in it wins.
TEST(FlagsTest, VersionOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    FlagsOutcome want;
  };
  // Version is the outcome only if the flag is still true once the line has been read without
  // trouble: "-version=false" afterwards gives Run. A problem or a help option further along wins
  // over it, and so does the clash of -check and -update.
  const Case cases[] = {
      {"alone", {"-version"}, FlagsOutcome::Version},
      {"two dashes", {"--version"}, FlagsOutcome::Version},
      {"beside a mode",
       {"-update", "-version", "-pretty"},
       FlagsOutcome::Version},
      {"set to false", {"-version", "-version=false"}, FlagsOutcome::Run},
      {"a later problem", {"-version", "m.ini"}, FlagsOutcome::Problem},
      {"a bad value", {"-version=yes"}, FlagsOutcome::Problem},
      {"help", {"-version", "-h"}, FlagsOutcome::Help},
      {"check with update",
       {"-version", "-check", "-update"},
       FlagsOutcome::Problem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err, out;
    EXPECT_EQ(parseFlags("tool", c.args, err, out).outcome, c.want);
    // parseFlags writes nothing for this outcome, so printing the version is left to its caller.
    if (c.want == FlagsOutcome::Version) {
      EXPECT_EQ(err.str(), "");
      EXPECT_EQ(out.str(), "");
    }
  }
}

// The unknown -x is there to force the usage text out after -cur has already been stored. The text
// must still show the built-in path, which means it is made from the defaults and not from the
// record being filled.
TEST(FlagsTest, UsageShowsBuiltInDefaultsNotGivenValues) {
  std::ostringstream err, out;
  (void)parseFlags("tool", {"-cur", "/elsewhere", "-x"}, err, out);
  EXPECT_EQ(err.str().find("/elsewhere"), std::string::npos);
  EXPECT_NE(err.str().find("\"/usr/share/korv-php-opts/module.ini\""),
            std::string::npos);
}

}  // namespace
}  // namespace opts
