// Runs the built binary on files in a fresh temporary directory and checks
// its exit status, both output streams and the exact bytes it writes.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flags.h"
#include "support/files.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace opts {
namespace {

namespace fs = std::filesystem;

using testsupport::expectedStdout;
using testsupport::readFile;
using testsupport::writeFile;

// Filled in by run(). A status of -1 means that no normal exit was reported, and since no real
// exit status is negative, a comparison with 0, 1 or 2 fails in that case.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Fixture files that stand for the old defaults, the live file and the new
// defaults.
struct Inputs {
  fs::path old, cur, next;
};

// want is the complete text expected in cur.ini after the update, not an excerpt. It points at one
// of the string constants below and owns nothing.
struct LayoutCase {
  const char* name;
  std::vector<std::string> options;
  const char* want;
};

// GoogleTest builds a new fixture object for each test, so tests do not share a scratch directory.
// Cases inside one test do share it and have to set up their own files.
class E2eUpdateTest : public ::testing::Test {
 protected:
  // Empties the directory and copies the inputs into it as old.ini, cur.ini
  // and new.ini.
  void givenFixture(const Inputs& inputs) {
    // Starting from nothing matters twice: this copy_file overload throws when the target exists,
    // and a file left by an earlier case would still be there. remove_all deletes the directory
    // itself too, so it has to be created again.
    fs::remove_all(dir);
    fs::create_directory(dir);
    fs::copy_file(inputs.old, dir / "old.ini");
    fs::copy_file(inputs.cur, dir / "cur.ini");
    fs::copy_file(inputs.next, dir / "new.ini");
  }
  std::vector<std::string> paths() const {
    return {"-old", (dir / "old.ini").string(),
            "-cur", (dir / "cur.ini").string(),
            "-new", (dir / "new.ini").string()};
  }
  // The options go after the three path pairs, so {"-update"} becomes -old X -cur Y -new Z
  // -update. Tests that need another order, or no paths, hand their own list to run().
  std::vector<std::string> withPaths(std::vector<std::string> options) const {
    std::vector<std::string> all = paths();
    all.insert(all.end(), options.begin(), options.end());
    return all;
  }
  std::string live() const { return readFile(dir / "cur.ini"); }

  // Runs the binary with args, without the variables that would make it
  // print diagnostics or send a report, and waits at most 20 seconds.
  Outcome run(const std::vector<std::string>& args) {
    const testkit::ProcessOutcome p = testsupport::runTool(args);
    // The checks here record a failure and carry on, because the fatal ASSERT_ macros cannot be
    // used in a function that returns a value. The caller still gets an Outcome to compare.
    EXPECT_EQ(p.setUpError, "");
    if (p.isTimedOut) {
      ADD_FAILURE() << "the binary did not end within 20 seconds";
    }
    return Outcome{p.isExited ? p.status : -1, p.out, p.err};
  }

  // An update that must succeed silently, give want, and give want again
  // when run a second time on its own result.
  void expectUpdate(const std::vector<std::string>& options,
                    const std::string& want) {
    // The inputs are not restored between the rounds, so the second run reads the cur.ini that the
    // first one wrote. This catches output that the tool would read back differently, such as lost
    // quotes or padding that grows with each run.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round == 1 ? "first run" : "second run");
      const Outcome o = run(withPaths(options));
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, expectedStdout());
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(live(), want);
    }
  }

  // Each case on fresh copies of the inputs.
  void expectLayouts(const Inputs& inputs,
                     const std::vector<LayoutCase>& cases) {
    for (const LayoutCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The files must be fresh for each case because expectUpdate rewrites cur.ini. Without this,
      // the -remove-keys case of the examples would hand a file without wardline.legacy_api to the
      // case after it, which expects that key.
      givenFixture(inputs);
      expectUpdate(c.options, c.want);
    }
  }

  // Must stay declared before dir: members are initialised in declaration order, and dir takes its
  // path from this object.
  testsupport::ScratchDir scratch{"korv-e2e"};
  const fs::path dir = scratch.path();
  // KORV_SOURCE_DIR has to be defined by the build as a string. The fixtures are read from the
  // source tree and copied, so the tool is never pointed at the originals.
  const fs::path examplesDir = fs::path(KORV_SOURCE_DIR) / "examples";
  const fs::path quotedDir =
      fs::path(KORV_SOURCE_DIR) / "tests" / "testdata" / "quoted";
  // The order follows Inputs: old defaults, live file, new defaults. All three are paths, so a
  // swap would compile and only show up as wrong results.
  const Inputs examples{examplesDir / "default.module.ini",
                        examplesDir / "module.ini",
                        examplesDir / "new.module.ini"};
  const Inputs quotedForms{quotedDir / "old.ini", quotedDir / "cur.ini",
                           quotedDir / "new.ini"};
};

// The raw string opens right after the parenthesis and closes on a line of its own, so the text
// has no blank first line and ends with a line feed. Both count, as the comparison is byte for
// byte.
const char* const examplesCompact =
    R"(; Wardline PHP module: settings shipped with the product.
; The live copy is module.ini; edit that one, not this file.
wardline.enabled=On
wardline.mode="balanced"
; raised while chasing a false positive (ticket 4711)
wardline.log_level=debug
wardline.log_path=/var/log/wardline/module.log
wardline.cache_ttl=600
; hosts that are never inspected, separated by semicolons
wardline.allowed_hosts='127.0.0.1;::1;localhost'
wardline.banner="  Protected by Wardline  "
wardline.legacy_api=Off
wardline.upload_dir=/var/lib/wardline/uploads
wardline.max_body_size=8M
wardline.report_url="https://reports.example.invalid/wardline"

[wardline.rules]
; one switch for each rule family
sqli=On
; breaks the CMS editor
xss=Off
)";

// Equals signs line up per section, one space after the longest key. Before the first header that
// is wardline.allowed_hosts with 22 characters, so the 16 of wardline.enabled are followed by 7
// spaces. The rules section has its own width of 4, from sqli. wardline.legacy_api is gone because
// this case also passes -remove-keys.
const char* const examplesPrettyRemoved =
    R"(; Wardline PHP module: settings shipped with the product.
; The live copy is module.ini; edit that one, not this file.
wardline.enabled       = On
wardline.mode          = "balanced"
; raised while chasing a false positive (ticket 4711)
wardline.log_level     = debug
wardline.log_path      = /var/log/wardline/module.log
wardline.cache_ttl     = 600
; hosts that are never inspected, separated by semicolons
wardline.allowed_hosts = '127.0.0.1;::1;localhost'
wardline.banner        = "  Protected by Wardline  "
wardline.upload_dir    = /var/lib/wardline/uploads
wardline.max_body_size = 8M
wardline.report_url    = "https://reports.example.invalid/wardline"

[wardline.rules]
; one switch for each rule family
sqli = On
; breaks the CMS editor
xss  = Off
)";

TEST_F(E2eUpdateTest, ExamplesInBothLayouts) {
  expectLayouts(examples, {
                              {"compact", {"-update"}, examplesCompact},
                              {"aligned, stale keys removed",
                               {"-update", "-remove-keys", "-pretty"},
                               examplesPrettyRemoved},
                              {"pretty set to false is compact",
                               {"--update", "-pretty=false"},
                               examplesCompact},
                          });
}

// Keys and values that hold delimiters keep their quotes, and the repeated key "-" keeps both
// entries in order. The header and comment lookalikes inside the triple-quoted value of multi are
// part of that value.
const char* const quotedCompact = R"(; quoted forms the reader accepts
plain=value
single="now double"
; changed by the administrator
double="  mine  "
back='x;y'
triple="""one
two
three"""
`name=with:delims`=3
"""name`tick"""=20
joined='three four'
colon=y
empty='a`b#c'
stale='old'
own='x#y'
added=" lead"

[forms]
-=first
-=second
`k=v`='#not a comment'
multi="""x
[not a header]
; not a comment"""
)";

// The quotes around a key count towards the width: `name=with:delims` takes 18 characters with its
// backquotes, so plain is followed by 14 spaces. Later lines of a triple-quoted value stay
// unindented, since added spaces would become part of the value.
const char* const quotedPrettyRemoved = R"(; quoted forms the reader accepts
plain              = value
single             = "now double"
; changed by the administrator
double             = "  mine  "
back               = 'x;y'
triple             = """one
two
three"""
`name=with:delims` = 3
"""name`tick"""    = 20
joined             = 'three four'
colon              = y
empty              = 'a`b#c'
own                = 'x#y'
added              = " lead"

[forms]
-     = first
-     = second
`k=v` = '#not a comment'
multi = """x
[not a header]
; not a comment"""
)";

// The second round of expectUpdate matters most here: it shows that the quoting the tool writes is
// quoting it reads back to the same values.
TEST_F(E2eUpdateTest, QuotedFormsSurviveInBothLayouts) {
  expectLayouts(quotedForms, {
                                 {"compact", {"-update"}, quotedCompact},
                                 {"aligned, stale keys removed",
                                  {"-update", "-remove-keys", "-pretty"},
                                  quotedPrettyRemoved},
                             });
}

// The diff of -dry-run is the one diff -u makes of the live file and the
// bytes the update writes, hunk for hunk, and patch applied to the live file
// gives exactly those bytes; the dry run itself writes nothing.
TEST_F(E2eUpdateTest, DryRunDiffIsDiffUsOwnAndPatchesToTheUpdate) {
  // A machine without these programs reports the test as skipped instead of failed.
  if (::access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "no patch(1)";
  if (::access("/usr/bin/diff", X_OK) != 0) GTEST_SKIP() << "no diff(1)";
  std::string many, manyChanged;
  for (int i = 0; i < 30; ++i) {
    const std::string key = "k" + std::to_string(i);
    many += key + " = 1\n";
    // Only k2 and k25 differ. With the three context lines of diff -u, the first hunk covers k0 to
    // k5 and the second k22 to k28. The 16 untouched lines between them keep the two from merging.
    manyChanged += key + (i == 2 || i == 25 ? " = 2\n" : " = 1\n");
  }
  // old, live and next hold file contents here, not paths.
  struct Case {
    const char* name;
    std::string old, live, next;
  };
  const Case cases[] = {
      {"last line without a line feed", "a = 1\n", "a = 1", "a = 2\n"},
      {"CRLF line endings", "a = 1\nb = 1\n", "a = 1\r\nb = 1\r\n",
       "a = 2\nb = 1\n"},
      {"changes far apart make two hunks", many, many, manyChanged},
      {"keys added to an empty live file", "", "", "a = 1\nb = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "old.ini", c.old);
    writeFile(dir / "cur.ini", c.live);
    writeFile(dir / "new.ini", c.next);
    // The dry run has to come before the real update, which replaces the cur.ini that both start
    // from.
    const Outcome dry = run(withPaths({"-update", "-dry-run"}));
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(live(), c.live);
    const std::string cur = (dir / "cur.ini").string();
    // Fatal, because the patch and diff steps below mean nothing without a proper diff. Ending the
    // prefix in "@@ -" also demands at least one hunk.
    ASSERT_TRUE(
        dry.out.starts_with("--- " + cur + "\n+++ " + cur + " (updated)\n@@ -"))
        << dry.out;

    writeFile(dir / "change.diff", dry.out);
    // With -o, patch writes its result to a separate file, which leaves cur.ini untouched as input
    // for the real update.
    const testkit::ProcessOutcome patched = testkit::runProcess(
        {.argv = {"/usr/bin/patch", "-s", "-o", (dir / "patched").string(), cur,
                  (dir / "change.diff").string()},
         .env = testkit::quietEnvironment()});
    EXPECT_EQ(patched.status, 0) << patched.out << patched.err << dry.out;
    // Keeps the old text for diff, since the next run overwrites cur.ini.
    writeFile(dir / "before.ini", c.live);
    const Outcome real = run(withPaths({"-update"}));
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(readFile(dir / "patched"), live());
    // The labels replace the file names and timestamps that diff would put in its header. Without
    // them the output could not match the dry run byte for byte.
    const testkit::ProcessOutcome diffed = testkit::runProcess(
        {.argv = {"/usr/bin/diff", "-u", "--label", cur, "--label",
                  cur + " (updated)", (dir / "before.ini").string(), cur},
         .env = testkit::quietEnvironment()});
    // diff exits with 1 when the files differ, 0 when they are equal and 2 on trouble, so 1 is the
    // success value here.
    EXPECT_EQ(diffed.status, 1) << diffed.err;
    EXPECT_EQ(dry.out, diffed.out);
  }
}

// -verbose prints one line per decision after the update, and after the
// diff of a dry run; a file left as it was still has its lines.
TEST_F(E2eUpdateTest, VerboseSaysWhatTheUpdateDid) {
  struct Case {
    const char* name;
    std::string old, live, next;
    std::vector<std::string> options;
    std::string lines;
    // Set where cur.ini must keep its exact bytes. Those live files are already in compact form,
    // a=1 and not a = 1, so the layout gives no reason for a change either.
    bool isUnchanged = false;
  };
  // In the first case b is missing from the new defaults and is removed. c is 9 in the live file
  // but was 1 by default, so it counts as edited and is kept. d still has its old default and
  // follows the new one. a is the same everywhere and gets no line. The new file lists d before c,
  // yet the output follows the live file. In the second case a is in the old defaults but not in
  // the live file: it is reported as kept absent, after the keys that the live file has.
  const Case cases[] = {
      {"each kind, in the live file's order, then added, then not added",
       "a = 1\nb = 1\nc = 1\nd = 1\n",
       "a = 1\nb = 1\nc = 9\nd = 1\n",
       "d = 2\nc = 2\na = 1\nz = 3\n[s]\nw = 1\n",
       {"-remove-keys"},
       "removed b\n"
       "kept c: 9 (the default changed from 1 to 2)\n"
       "set d: 1 -> 2\n"
       "added z: 3\n"
       "not added [s] w: new in a section other than the default one\n"},
      {"absent and empty values",
       "a = 1\ne =\n",
       "b = 5\ne =\n",
       "a = 2\nb = 2\ne = 4\n",
       {},
       "kept b: 5 (the default changed from (absent) to 2)\n"
       "set e:  -> 4\n"
       "kept a: (absent) (the default changed from 1 to 2)\n"},
      {"repeated directives, their values joined",
       "extension=a\nextension=b\n",
       "extension=a\nextension=b\n",
       "extension=a\nextension=c\nx[]=1\nx[]=2\n",
       {},
       "set extension: a, b -> a, c\n"
       "added x[]: 1, 2\n"},
      {"new in a section the live file has, or in one it lacks",
       "a=1\n\n[s]\nx=1\n",
       "a=1\n\n[s]\nx=1\n",
       "a=1\n\n[s]\nx=1\nw=2\n\n[t]\nv=3\n",
       {},
       "not added [s] w: new in a section other than the default one\n"
       "not added [t] v: new in a section other than the default one\n",
       true},
      {"the administrator's value kept over a new default",
       "a = 1\n",
       "a=5\n",
       "a = 2\n",
       {"-pretty=false"},
       "kept a: 5 (the default changed from 1 to 2)\n",
       true},
      {"escapes: a line feed, a control, bytes that are not UTF-8",
       "k = x\na = 1\n",
       "k = x\na = 1\n",
       "k = \"\"\"p\nq\"\"\"\na = \x1b[2J\nt\xff = caf\xc3\xa9\n[s\x7f]\nw = "
       "1\n",
       {},
       "set k: x -> p\\x0aq\n"
       "set a: 1 -> \\x1b[2J\n"
       "added t\\xff: caf\xc3\xa9\n"
       "not added [s\\x7f] w: new in a section other than the default "
       "one\n"},
      {"nothing to say", "a=1\n", "a=1\n", "a=1\n", {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "old.ini", c.old);
    writeFile(dir / "cur.ini", c.live);
    writeFile(dir / "new.ini", c.next);
    // Inserting at the front twice puts -update first, then the case's options, then the extra
    // ones. For the first case and {"-dry-run"} that gives -update -remove-keys -dry-run, after
    // the paths.
    const auto update = [&](std::vector<std::string> extra) {
      extra.insert(extra.begin(), c.options.begin(), c.options.end());
      extra.insert(extra.begin(), "-update");
      return run(withPaths(extra));
    };
    // A dry run shows the diff, and nothing when nothing would change.
    const Outcome dry = update({"-dry-run"});
    // Compares two truth values, so it fails both when a changing update shows no diff and when an
    // unchanged one shows some.
    EXPECT_EQ(dry.out == expectedStdout(), c.isUnchanged) << dry.out;
    const Outcome dryVerbose = update({"-dry-run", "-verbose"});
    EXPECT_EQ(dryVerbose.status, 0);
    EXPECT_EQ(dryVerbose.out, dry.out + c.lines);
    EXPECT_EQ(dryVerbose.err, "");
    EXPECT_EQ(live(), c.live);

    // Runs last because it is the only call in the loop that may write cur.ini.
    const Outcome o = update({"-verbose"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, expectedStdout() + c.lines);
    EXPECT_EQ(o.err, "");
    if (c.isUnchanged) {
      EXPECT_EQ(live(), c.live);
    }
  }
}

// A load that fails ends with status 1, while a command line that cannot be used ends with 2, as
// the next test checks.
TEST_F(E2eUpdateTest, FailedLoadLeavesTheLiveFileAlone) {
  struct Case {
    const char* name;
    const char* missing;      // file removed before the run, or nullptr
    const char* newDefaults;  // replaces new.ini when not nullptr
    std::string line;         // on standard error, DIR for the directory
  };
  const Case cases[] = {
      {"old defaults missing", "old.ini", nullptr,
       "korv-php-opts: open DIR/old.ini: No such file or directory\n"},
      {"new defaults missing", "new.ini", nullptr,
       "korv-php-opts: open DIR/new.ini: No such file or directory\n"},
      {"new defaults do not parse", nullptr, "a = 1\nno delimiter\n",
       "korv-php-opts: DIR/new.ini:2: key-value delimiter not found: "
       "no delimiter\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFixture(examples);
    // Each case spoils one input only: it either removes a file or replaces new.ini. In the last
    // case the bad text is on the second line, hence the 2 after the file name in the message.
    if (c.missing != nullptr) fs::remove(dir / c.missing);
    if (c.newDefaults != nullptr) writeFile(dir / "new.ini", c.newDefaults);
    // -verbose has nothing to say about an update that did not happen.
    const Outcome o = run(withPaths({"-update", "-pretty", "-verbose"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, expectedStdout());
    std::string want = c.line;
    // The scratch path is known only at run time. Only the first DIR is replaced, and a line
    // without one would make replace throw out_of_range.
    want.replace(want.find("DIR"), 3, dir.string());
    EXPECT_EQ(o.err, want);
    EXPECT_EQ(live(), readFile(examples.cur));
  }
}

TEST_F(E2eUpdateTest, HelpAndProblemsRunNothing) {
  givenFixture(examples);
  // The text comes from the function that the flags tests pin down word for word. The name passed
  // in has to match the one the binary prints for itself.
  const std::string usage = usageText("korv-php-opts");
  const std::string cur = (dir / "cur.ini").string();

  // A built-in DSN would be used by a report run; none may follow the help.
  const Outcome help = run({"-h", "-update"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, expectedStdout() + usage);
  EXPECT_EQ(help.err, "");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  };
  // The lists are complete command lines, because the place of the faulty option relative to the
  // paths is part of what is tested.
  const Case cases[] = {
      {"misspelt option before the paths",
       {"-update", "--remove_keys", "-old", (dir / "old.ini").string(), "-cur",
        cur, "-new", (dir / "new.ini").string()},
       "flag provided but not defined: -remove_keys\n"},
      {"problem after the paths", withPaths({"-update", "-bogus", "-pretty"}),
       "flag provided but not defined: -bogus\n"},
      {"live file given as a positional argument",
       {"-update", "-remove-keys", cur},
       "unexpected argument: \"" + cur + "\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome problem = run(c.args);
    EXPECT_EQ(problem.status, 2);
    EXPECT_EQ(problem.out, expectedStdout());
    // Problems go to standard error with the usage text after them, whereas requested help goes to
    // standard output with status 0.
    EXPECT_EQ(problem.err, c.line + usage);
    EXPECT_EQ(live(), readFile(examples.cur));
  }
}

}  // namespace
}  // namespace opts
