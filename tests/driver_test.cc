/*
 * Runs the program through runProgram with its surroundings replaced by in-memory files, a
 * recording reporter and string streams for standard error and output. The old and new defaults
 * are read from fs and the live file from live, so their records show which side was touched. A
 * test sets up the files, starts a run, then checks the exit status, the streams and the recorded
 * events. Fixture members keep their contents between runs, so loops reset what they compare
 * exactly or what a case needs to be absent.
 */
#include "driver.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flags.h"
#include "inidoc/writer.h"
#include "support/env_saver.h"
#include "support/mem_fs.h"
#include "support/mem_live_files.h"
#include "support/writer_settings_saver.h"

namespace opts {
namespace {

using testsupport::EnvSaver;
using testsupport::MemFs;
using testsupport::MemLiveFiles;

// Records what report mode hands over, in order; its flush gives
// undelivered.
class FakeReporter : public report::Reporter {
 public:
  std::optional<std::string> Messagef(std::string_view format,
                                      std::string_view value) override {
    // Format and value are recorded side by side, not merged, so a test can see that the
    // differences travel as the value, outside the format.
    events.push_back("message " + std::string(format) + " " +
                     std::string(value));
    return "0123456789abcdef0123456789abcdef";
  }
  // The list is copied out and not cleared, so each later flush gives the same reports until a
  // test assigns another list.
  std::vector<reporting::Undelivered> Flush() override {
    events.push_back("flush");
    return undelivered;
  }
  // Leaves no event, so tests can compare events exactly however often the driver asks.
  bool HasDsn() const override { return hasDsn; }

  std::vector<std::string> events;
  std::vector<reporting::Undelivered> undelivered;
  bool hasDsn = true;
};

class DriverTest : public ::testing::Test {
 protected:
  // Runs the tool with the three files named old.ini, curPath and new.ini.
  int run(std::vector<std::string> options) {
    // The program name has a directory in front, while messages and the factory are expected to
    // use just korv-php-opts.
    std::vector<std::string> argv = {"/usr/sbin/korv-php-opts",
                                     "-old",
                                     "old.ini",
                                     "-cur",
                                     curPath,
                                     "-new",
                                     "new.ini"};
    // The options go last, so a test can name a file again after the fixed ones, as the -check
    // test does with -new.
    argv.insert(argv.end(), options.begin(), options.end());
    return runProgram(argv, fs, live, factory(), err, out);
  }

  // The reporter handed out is a member of the fixture, which keeps ownership; the factory
  // captures this and must not outlive the fixture.
  report::ReporterFactory factory() {
    return [this](const std::string& program,
                  const std::string& dsn) -> base::Result<report::Reporter*> {
      // Recorded before the refusal is looked at, so a refused request counts as a call too. An
      // empty built therefore proves that no reporter was even asked for.
      built.push_back(program + " " + dsn);
      if (refusal) return base::plainError(refusal);
      return &reporter;
    };
  }

  void givenLive(const std::string& text) { live.add(curPath, text); }
  // The placeholder keeps a live file that does not exist apart from one that is empty.
  std::string written() { return live.text(curPath).value_or("(none)"); }

  // Gives every test the same starting value for the debug variable. Tests that need another one
  // declare their own EnvSaver in an inner scope, which ends before this one.
  EnvSaver debug{"KORV_PHP_OPTS_DEBUG", nullptr};
  // The -pretty test assigns inidoc::AlignedOutput, which is shared by the whole process and would
  // otherwise affect later tests.
  testsupport::WriterSettingsSaver writerSettings;
  MemFs fs;
  MemLiveFiles live;
  std::ostringstream err, out;
  FakeReporter reporter;
  std::vector<std::string> built;  // "program dsn" per factory call
  const char* refusal = nullptr;
  std::string curPath = "/etc/php/module.ini";
};

TEST_F(DriverTest, ReportModeSendsOneMessageThenFlushes) {
  fs.add("old.ini", "a = 1\nb = 2\n");
  givenLive("a = 1\nb = 3\n");
  // Finding differences does not change report mode's status: it is 0 here, where -check would
  // give 1.
  EXPECT_EQ(run({"-sentry_dsn", "http://key@127.0.0.1:1/2"}), 0);
  EXPECT_EQ(built,
            std::vector<std::string>{"korv-php-opts http://key@127.0.0.1:1/2"});
  EXPECT_EQ(reporter.events,
            (std::vector<std::string>{
                "message Configs differ: %s key: b, default value: 2, "
                "current value: 3",
                "flush"}));
  EXPECT_EQ(err.str(), "");
  // new.ini was never added, and the live file is read through live, so old.ini is the one path
  // expected here.
  EXPECT_EQ(fs.opened, std::vector<std::string>{"old.ini"});
  EXPECT_EQ(live.events, std::vector<std::string>{"open read " + curPath});
}

// A file that cannot be loaded leaves nothing to hand over; with a DSN in
// force that is a report lost, and said.
TEST_F(DriverTest, ReportModeFlushesOnEveryWayOut) {
  struct Case {
    const char* name;
    const char* oldText;  // nullptr: the file is missing
    const char* curText;
    std::string line;  // on err, with a DSN
  };
  // The flush is expected in all three cases, with no message before it, and the status stays 0
  // even when a file cannot be loaded.
  const Case cases[] = {
      {"no differences", "a = 1\n", "a = 1\n", ""},
      {"old defaults missing", nullptr, "a = 1\n",
       "korv-php-opts: nothing reported: open old.ini: No such file or "
       "directory\n"},
      {"live file does not parse", "a = 1\n", "a = 1\nb\n",
       "korv-php-opts: nothing reported: " + curPath +
           ":2: key-value delimiter not found: b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool hasDsn : {true, false}) {
      SCOPED_TRACE(hasDsn ? "a DSN" : "no DSN");
      // Drops the old.ini of the previous pass; otherwise the case without old defaults would
      // still find one. The live file needs no reset, since adding it again replaces its text.
      fs = MemFs();
      err.str("");
      reporter.events.clear();
      reporter.hasDsn = hasDsn;
      if (c.oldText != nullptr) fs.add("old.ini", c.oldText);
      givenLive(c.curText);
      EXPECT_EQ(run({}), 0);
      EXPECT_EQ(reporter.events, std::vector<std::string>{"flush"});
      EXPECT_EQ(err.str(), hasDsn ? c.line : "");
    }
  }
}

// Every report the flush gives as not accepted is one line; nothing is said
// without a DSN, whatever the flush gives.
TEST_F(DriverTest, ReportModeSaysWhatWasNotDelivered) {
  struct Case {
    const char* name;
    std::vector<reporting::Undelivered> undelivered;
    bool hasDsn;
    std::string lines;
  };
  // Each entry gives one line of host and reason. Control bytes in a reason are written as \x and
  // two hex digits, so "bad\r\n" becomes "bad\x0d\x0a" and cannot break the line in two.
  const Case cases[] = {
      {"delivered", {}, true, ""},
      {"answered 500",
       {{"127.0.0.1:9", "server answered HTTP 500"}},
       true,
       "korv-php-opts: report not delivered to 127.0.0.1:9: server answered "
       "HTTP 500\n"},
      {"two lost",
       {{"a.example", "no answer within 3 s"}, {"b.example:81", "x"}},
       true,
       "korv-php-opts: report not delivered to a.example: no answer within "
       "3 s\n"
       "korv-php-opts: report not delivered to b.example:81: x\n"},
      {"controls in the reason escaped",
       {{"h", "bad\r\n\x1b[2J"}},
       true,
       "korv-php-opts: report not delivered to h: bad\\x0d\\x0a\\x1b[2J\n"},
      {"no DSN", {{"h", "lost"}}, false, ""},
  };
  // Set up once for all cases, because report mode only reads these files. The value of a differs,
  // so each run has a message to send before the flush.
  fs.add("old.ini", "a = 1\n");
  givenLive("a = 2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lost reports are not debug notes: the lines must be the same with the switch empty and with
    // it on, neither hidden nor doubled.
    for (const char* debugValue : {"", "1"}) {
      EnvSaver debugSwitch{"KORV_PHP_OPTS_DEBUG", debugValue};
      err.str("");
      reporter.events.clear();
      reporter.undelivered = c.undelivered;
      reporter.hasDsn = c.hasDsn;
      EXPECT_EQ(run({}), 0);
      EXPECT_EQ(reporter.events.size(), 2u);  // the message, then the flush
      EXPECT_EQ(err.str(), c.lines);
    }
  }
}

// A DSN that cannot be used loses every report, and is said on every run,
// although nothing is read to know whether this one had a report.
TEST_F(DriverTest, RefusedReporterEndsReportModeBeforeAnyRead) {
  refusal = "bad DSN";
  fs.add("old.ini", "a = 1\n");
  givenLive("a = 2\n");
  EXPECT_EQ(run({"-sentry_dsn", "nonsense"}), 0);
  // The files exist and differ, so the empty records show that the run stopped at the refusal and
  // not for want of something to report.
  EXPECT_TRUE(fs.opened.empty());
  EXPECT_TRUE(live.events.empty());
  EXPECT_TRUE(reporter.events.empty());
  EXPECT_EQ(err.str(), "korv-php-opts: nothing reported: bad DSN\n");
}

TEST_F(DriverTest, ReportModeIgnoresUpdateOnlyOptions) {
  fs.add("old.ini", "a = 1\n");
  givenLive("a = 1\n");
  // Both options are accepted without -update. new.ini does not exist here, so the run would not
  // get through if they made report mode read it.
  EXPECT_EQ(run({"-pretty", "-remove-keys"}), 0);
  EXPECT_EQ(built.size(), 1u);
  EXPECT_EQ(fs.opened, std::vector<std::string>{"old.ini"});
  EXPECT_EQ(live.events, std::vector<std::string>{"open read " + curPath});
}

TEST_F(DriverTest, UpdateModeSavesTheLiveFile) {
  fs.add("old.ini", "a = 1\nb = 1\n[s]\nx = 1\n");
  givenLive("a = 1\nb = 2\n[s]\nx = 1\n");
  fs.add("new.ini", "a = 5\nb = 5\nlonger = 6\n");
  EXPECT_EQ(run({"-update"}), 0);
  // a still had its old default 1, so it takes the new default 5. b was changed from 1 to 2 and
  // keeps 2, longer is added, and section s stays although new.ini lacks it. Without -pretty the
  // spaces around = go.
  EXPECT_EQ(written(), "a=5\nb=2\nlonger=6\n\n[s]\nx=1\n");
  EXPECT_TRUE(built.empty());
  EXPECT_EQ(err.str(), "");
}

TEST_F(DriverTest, PrettyKeepsTheAlignedLayout) {
  struct Case {
    const char* option;
    bool aligned;
  };
  const Case cases[] = {
      {"-pretty", true}, {"--pretty=true", true}, {"-pretty=false", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Set to true before each run, so the compact result expected for -pretty=false can only come
    // from the option, not from this switch.
    inidoc::AlignedOutput = true;
    fs.add("old.ini", "a = 1\n");
    // The update overwrites the live file, so the old text has to be put back for each case.
    givenLive("a = 1\n");
    fs.add("new.ini", "a = 2\nlonger = 3\n");
    EXPECT_EQ(run({"-update", c.option}), 0);
    // The layout goes to the writer as a value; the switch stays as it was.
    EXPECT_TRUE(inidoc::AlignedOutput);
    // Aligned keys are padded to the longest one: longer has six letters, so a gets five spaces
    // before the usual " = ".
    EXPECT_EQ(written(),
              c.aligned ? "a      = 2\nlonger = 3\n" : "a=2\nlonger=3\n");
  }
}

TEST_F(DriverTest, UpdateModeFailures) {
  struct Case {
    const char* name;
    bool hasNew;
    bool saveFails;
  };
  const Case cases[] = {
      {"new defaults missing", false, false},
      {"save fails", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    // A new object also drops the save failure planted by an earlier case, not just the file.
    live = MemLiveFiles();
    err.str("");
    fs.add("old.ini", "a = 1\n");
    givenLive("a = 1\n");
    if (c.saveFails) {
      // The save is made to fail after both defaults and the live file have loaded, so this case
      // covers the last step of an update.
      live.failSave(curPath, base::osError("write", curPath, ENOSPC));
    }
    if (c.hasNew) fs.add("new.ini", "a = 2\n");
    EXPECT_EQ(run({"-update"}), 1);
    // Whether the update stops at loading or at saving, the live file keeps its old text.
    EXPECT_EQ(written(), "a = 1\n");
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(err.str(), c.saveFails ? "korv-php-opts: write " + curPath +
                                           ": No space left on device\n"
                                     : "korv-php-opts: open new.ini: No such "
                                       "file or directory\n");
  }
}

TEST_F(DriverTest, UpdateStopsWithOneLineNamingFileAndLine) {
  struct Case {
    const char* name;
    const char* oldText;
    const char* curText;
    std::string line;  // after "korv-php-opts: "
  };
  const Case cases[] = {
      {"no delimiter", "a = 1\n", "a = 1\n\n  foo\n",
       "CUR:3: key-value delimiter not found: foo"},
      {"CRLF line endings", "a = 1\n", "a = 1\r\nfoo\r\n",
       "CUR:2: key-value delimiter not found: foo"},
      {"last line without a line feed", "a = 1\n", "a = 1\n[sect",
       "CUR:2: unclosed section: [sect"},
      {"value never closed is blamed where it opened", "a = 1\n",
       "a = 1\nb = `open\nmore\n",
       "CUR:2: missing closing key quote from \"`open\\n\" to \"\""},
      {"the old defaults", "a = 1\n:x\n", "a = 1\n",
       "old.ini:2: empty key name: :x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    err.str("");
    fs.add("old.ini", c.oldText);
    givenLive(c.curText);
    fs.add("new.ini", "a = 2\n");
    std::string want = c.line;
    // CUR stands for the live path, which the static texts cannot hold. Just the three letters at
    // the start are replaced, so the case that blames old.ini stays as written.
    if (want.starts_with("CUR")) want.replace(0, 3, curPath);
    // The error is already shown without the debug switch, so turning it on must not print it a
    // second time.
    for (const char* switchValue : {"", "1"}) {
      EnvSaver debugSwitch{"KORV_PHP_OPTS_DEBUG", switchValue};
      err.str("");
      EXPECT_EQ(run({"-update"}), 1);
      EXPECT_EQ(err.str(), "korv-php-opts: " + want + "\n");
    }
    EXPECT_EQ(written(), c.curText);
  }
}

TEST_F(DriverTest, DebugSwitchWritesSwallowedErrors) {
  EnvSaver on{"KORV_PHP_OPTS_DEBUG", "1"};
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* refusal;
    bool hasDsn;
    int status;
    std::string line;
  };
  // With a DSN a load error is a lost report and gets "nothing reported: " in front; without one
  // the bare error appears, and only because the switch is on. In the last case the valid UTF-8
  // pair \xc3\xa9 passes through, while the lone byte \xff is escaped.
  const Case cases[] = {
      {"update load error",
       {"-update"},
       nullptr,
       true,
       1,
       "korv-php-opts: open new.ini: No such file or directory\n"},
      {"report load error",
       {},
       nullptr,
       true,
       0,
       "korv-php-opts: nothing reported: open old.ini: No such file or "
       "directory\n"},
      {"report load error without a DSN",
       {},
       nullptr,
       false,
       0,
       "korv-php-opts: open old.ini: No such file or directory\n"},
      {"refused reporter",
       {},
       "bad DSN",
       true,
       0,
       "korv-php-opts: nothing reported: bad DSN\n"},
      {"line breaks and terminal controls escaped",
       {},
       "bad\r\n\x1b[2J\xc3\xa9\xff",
       true,
       0,
       "korv-php-opts: nothing reported: "
       "bad\\x0d\\x0a\\x1b[2J\xc3\xa9\\xff\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = MemFs();
    err.str("");
    // Assigned on every pass, null included, since a refusal left from one case would stop the
    // next.
    refusal = c.refusal;
    reporter.hasDsn = c.hasDsn;
    // Empty options mean report mode, which then fails on the missing old.ini. The update case
    // gets old.ini, so that its error comes from new.ini instead. The refused cases never reach
    // the files.
    if (!c.options.empty()) fs.add("old.ini", "a = 1\n");
    givenLive("a = 1\n");
    EXPECT_EQ(run(c.options), c.status);
    EXPECT_EQ(err.str(), c.line);
  }
}

TEST_F(DriverTest, EmptyDebugValueKeepsReportModeQuiet) {
  // A variable that is set but empty counts as off. No files are added, so loading old.ini fails
  // and there is an error to keep quiet about.
  EnvSaver empty{"KORV_PHP_OPTS_DEBUG", ""};
  reporter.hasDsn = false;  // a load error is then only a debug note
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(err.str(), "");
}

// Help asked for goes to standard output with status 0; the usage text
// after a problem goes to standard error with status 2. Neither runs a mode.
TEST_F(DriverTest, HelpOrACommandLineWithAProblemRunsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int status;
    const char* problem;  // the line before the usage text on err; null: help
  };
  // Help wins on either side of -update. A problem names the option with one dash even when two
  // were typed: --remove_keys is reported as -remove_keys.
  const Case cases[] = {
      {"help before update", {"tool", "-h", "-update"}, 0, nullptr},
      {"help after update", {"tool", "-update", "-help"}, 0, nullptr},
      {"GNU help in report mode", {"tool", "--help"}, 0, nullptr},
      {"bad boolean",
       {"tool", "-update=yes"},
       2,
       "invalid boolean value \"yes\" for -update: parse error\n"},
      {"misspelt option",
       {"tool", "-update", "--remove_keys", "-cur", "m.ini"},
       2,
       "flag provided but not defined: -remove_keys\n"},
      {"positional argument",
       {"tool", "-update", "-remove-keys", "m.ini"},
       2,
       "unexpected argument: \"m.ini\"\n"},
      {"positional argument in report mode",
       {"tool", "m.ini"},
       2,
       "unexpected argument: \"m.ini\"\n"},
      {"check with update",
       {"tool", "-update", "-check"},
       2,
       "-check and -update cannot be used together\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh stores for each case, so a single read of either kind would show in their records.
    MemFs quiet;
    MemLiveFiles untouched;
    err.str("");
    out.str("");
    built.clear();
    EXPECT_EQ(runProgram(c.argv, quiet, untouched, factory(), err, out),
              c.status);
    // The usage text carries the program name taken from the first argument, here tool.
    EXPECT_EQ(err.str(),
              c.problem == nullptr ? "" : c.problem + usageText("tool"));
    EXPECT_EQ(out.str(), c.problem == nullptr ? usageText("tool") : "");
    EXPECT_TRUE(built.empty());
    EXPECT_TRUE(quiet.opened.empty());
    EXPECT_TRUE(untouched.events.empty());
  }
}

TEST_F(DriverTest, VersionRunsNoMode) {
  // One run would update and the other would report to a DSN; --version comes after both and still
  // takes over before a file is opened or a reporter built.
  for (const char* mode : {"-update", "-sentry_dsn=http://key@127.0.0.1:1/2"}) {
    SCOPED_TRACE(mode);
    out.str("");
    EXPECT_EQ(run({mode, "--version"}), 0);
    EXPECT_EQ(out.str(), versionText());
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(built.empty());
    EXPECT_TRUE(fs.opened.empty());
    EXPECT_TRUE(live.events.empty());
  }
}

// -check reads what report mode reads, prints the differences and gives
// diff's status; no reporter is made, so nothing can be sent.
TEST_F(DriverTest, CheckPrintsTheDifferencesInsteadOfSendingThem) {
  struct Case {
    const char* name;
    const char* curText;  // nullptr: the live file is missing
    std::vector<std::string> options;
    int status;
    std::string out, err;
  };
  // Status 0 means equal, 1 different and 2 not comparable, as opposed to report mode's 0
  // throughout. When the comparison fails, standard output stays empty even with the json format,
  // so no half document is printed.
  const Case cases[] = {
      {"no difference", "a = 1\n", {}, 0, "", ""},
      {"no difference as json",
       "a = 1\n",
       {"-format=json"},
       0,
       "{\"old\":\"old.ini\",\"current\":\"" + curPath +
           "\",\"differences\":[]}\n",
       ""},
      {"a difference", "a = 2\n", {}, 1, "a: default 1, current 2\n", ""},
      {"the live file missing",
       nullptr,
       {"-format", "json"},
       2,
       "",
       "korv-php-opts: open " + curPath + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous live file for the case that has none, and clears the events, which are
    // compared exactly below. The paths in fs pile up, but this test does not look at them.
    live = MemLiveFiles();
    out.str("");
    err.str("");
    fs.add("old.ini", "a = 1\n");
    if (c.curText != nullptr) givenLive(c.curText);
    // This file does not exist, so the expected statuses also show that -check does not need the
    // new defaults.
    std::vector<std::string> options = {"-check", "-new", "missing.ini"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run(options), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_TRUE(built.empty());
    // The attempt to open is recorded even when the live file is missing, so the same single event
    // holds for all cases.
    EXPECT_EQ(live.events, std::vector<std::string>{"open read " + curPath});
  }
}

TEST_F(DriverTest, DryRunShowsTheDiffAndWritesNothing) {
  fs.add("old.ini", "a = 1\nb = 1\n");
  givenLive("a = 1\nb = 2\n");
  fs.add("new.ini", "a = 5\nb = 5\n");
  EXPECT_EQ(run({"-update", "-dry-run"}), 0);
  // The diff compares whole texts, not values: b keeps its 2, yet its line shows as changed
  // because the update writes it without spaces.
  EXPECT_EQ(out.str(), "--- " + curPath + "\n+++ " + curPath +
                           " (updated)\n@@ -1,2 +1,2 @@\n-a = 1\n-b = 2\n"
                           "+a=5\n+b=2\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(written(), "a = 1\nb = 2\n");
  // One read and nothing else, so the dry run did not begin a save.
  EXPECT_EQ(live.events, std::vector<std::string>{"open read " + curPath});

  // Nothing to change: nothing shown.
  out.str("");
  // This is already what the update would write: a is 5, no longer the old default 1, and is kept,
  // and the layout is compact.
  givenLive("a=5\nb=2\n");
  EXPECT_EQ(run({"-update", "-dry-run"}), 0);
  EXPECT_EQ(out.str(), "");

  // Without -update the option changes nothing: report mode runs.
  EXPECT_EQ(run({"-dry-run"}), 0);
  // The count is for the whole test, so it also shows that the two dry runs before made no
  // reporter.
  EXPECT_EQ(built.size(), 1u);
  EXPECT_EQ(out.str(), "");
}

TEST_F(DriverTest, DryRunFailsAsTheUpdateWould) {
  fs.add("old.ini", "a = 1\n");
  givenLive("a = 1\nfoo\n");
  fs.add("new.ini", "a = 5\n");
  // The status and the error line are those of a real update with the same live file, and no part
  // of a diff is shown.
  EXPECT_EQ(run({"-update", "-dry-run"}), 1);
  EXPECT_EQ(err.str(), "korv-php-opts: " + curPath +
                           ":2: key-value delimiter not found: foo\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(DriverTest, ProgramNameAndDefaultDSN) {
  struct Case {
    std::vector<std::string> argv;
    const char* program;
  };
  // An argument list without even a program name falls back to the built-in name. An empty name
  // becomes a dot, and a trailing slash is dropped before the last path component is taken.
  const Case cases[] = {
      {{}, "korv-php-opts"},
      {{""}, "."},
      {{"/usr/sbin/tool/"}, "tool"},
  };
  for (const Case& c : cases) {
    MemFs quiet;
    MemLiveFiles none;
    built.clear();
    // No files exist, so the load fails, but report mode still ends with 0. The reporter is asked
    // for before that, with the built-in DSN because no -sentry_dsn is given.
    EXPECT_EQ(runProgram(c.argv, quiet, none, factory(), err), 0);
    EXPECT_EQ(built, std::vector<std::string>{std::string(c.program) + " " +
                                              base::builtinSentryDSN()});
  }
}

}  // namespace
}  // namespace opts
