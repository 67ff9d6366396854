// The built binary with -keep-layout on Debian's own PHP files: an update
// that changes one default shows, and writes, exactly that key's lines; one
// that changes nothing writes nothing.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/file.h"
#include "inidoc/reader.h"
#include "support/files.h"
#include "support/php.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace opts {
namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// The lines of a unified diff that it removes ("-") and adds ("+"), without
// the file headers.
struct Changed {
  std::vector<std::string> removed, added;
};
Changed changedLines(std::string_view diff) {
  Changed changed;
  while (!diff.empty()) {
    const std::size_t end = diff.find('\n');
    const std::string_view line = diff.substr(0, end);
    diff = end == std::string_view::npos ? "" : diff.substr(end + 1);
    if (line.starts_with("---") || line.starts_with("+++")) continue;
    if (line.starts_with('-')) changed.removed.emplace_back(line.substr(1));
    if (line.starts_with('+')) changed.added.emplace_back(line.substr(1));
  }
  return changed;
}

// The lines of text, each without its line feed.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
  }
  return lines;
}

class E2eKeepLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = testsupport::debianPhpFiles();
    if (files.empty()) GTEST_SKIP() << "no PHP configuration files installed";
  }

  // Runs the update of live against old and next, with -keep-layout and
  // the options given.
  testkit::ProcessOutcome update(std::vector<std::string> options) {
    std::vector<std::string> args = {
        "-update", "-keep-layout", "-old", old.string(),
        "-cur",    live.string(),  "-new", next.string()};
    args.insert(args.end(), options.begin(), options.end());
    return testsupport::runTool(args);
  }

  std::vector<fs::path> files;
  testsupport::ScratchDir scratch{"korv-keep-layout"};
  const fs::path old = scratch.path() / "old.ini",
                 live = scratch.path() / "module.ini",
                 next = scratch.path() / "new.ini";
};

// The first key of a file's default section is given a new default (a file
// whose default section has none, as php.ini, gets one added): the diff
// takes out exactly that key's lines and puts in as many with the new value
// behind the same name, and the file then holds exactly those changes.
TEST_F(E2eKeepLayoutTest, ChangingOneDefaultChangesOnlyItsLines) {
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string original = readFile(file);
    auto document = inidoc::LoadSources({}, inidoc::SourceData{original});
    ASSERT_TRUE(document) << document.error().message;
    std::vector<int> keyLines;  // of the first key of the default section
    std::string name;
    (*document)->Section("").forEachKey([&](const inidoc::Key& key) {
      if (!name.empty()) return;
      name = key.name();
      for (const inidoc::Key* line : key.occurrences()) {
        keyLines.push_back(line->whereRead().line);
      }
    });
    const bool isAdded = name.empty();
    if (isAdded) name = "korv_added";
    writeFile(old, original);
    writeFile(live, original);
    writeFile(next, name + " = korv-changed\n");

    const testkit::ProcessOutcome shown = update({"-dry-run"});
    ASSERT_TRUE(shown.isExited && shown.status == 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    const std::string diff =
        shown.out.substr(testsupport::expectedStdout().size());
    const Changed changed = changedLines(diff);
    const std::vector<std::string> before = linesOf(original);
    if (isAdded) {
      EXPECT_EQ(changed.removed, std::vector<std::string>{});
      EXPECT_EQ(changed.added,
                std::vector<std::string>{"korv_added=korv-changed"});
    } else {
      std::vector<std::string> removed;
      for (const int line : keyLines) removed.push_back(before[line - 1]);
      EXPECT_EQ(changed.removed, removed) << diff;
      ASSERT_EQ(changed.added.size(), 1u) << diff;
      const std::string& line = removed.front();
      const std::string nameAsWritten = line.substr(0, line.find('='));
      EXPECT_TRUE(changed.added[0].starts_with(nameAsWritten)) << diff;
      EXPECT_NE(changed.added[0].find("korv-changed"), std::string::npos)
          << diff;
    }

    const testkit::ProcessOutcome saved = update({});
    ASSERT_TRUE(saved.isExited && saved.status == 0) << saved.err;
    std::vector<std::string> after = linesOf(readFile(live));
    std::vector<std::string> want = before;
    if (isAdded) {
      // Before the first header, and the comment lines directly above it.
      std::size_t at = 0;
      while (at < want.size() && !want[at].starts_with('[')) ++at;
      while (at > 0 && want[at - 1].starts_with(';')) --at;
      want.insert(want.begin() + static_cast<long>(at),
                  "korv_added=korv-changed");
    } else {
      want[keyLines.front() - 1] = changed.added[0];
      for (std::size_t i = keyLines.size(); i-- > 1;) {
        want.erase(want.begin() + keyLines[i] - 1);
      }
    }
    EXPECT_EQ(after, want);
  }
}

// Old and new defaults both the file itself: nothing to change, so the
// file is not written (its modification time stays) and -dry-run shows
// nothing.
TEST_F(E2eKeepLayoutTest, AnUpdateThatChangesNothingWritesNothing) {
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string original = readFile(file);
    writeFile(old, original);
    writeFile(live, original);
    writeFile(next, original);
    const auto modified = fs::last_write_time(live) - std::chrono::hours(1);
    fs::last_write_time(live, modified);
    for (const char* option : {"-dry-run", "-pretty"}) {
      const testkit::ProcessOutcome p = update({option});
      ASSERT_TRUE(p.isExited && p.status == 0) << p.err;
      EXPECT_EQ(p.out, testsupport::expectedStdout());
      EXPECT_EQ(p.err, "");
    }
    EXPECT_EQ(readFile(live), original);
    EXPECT_EQ(fs::last_write_time(live), modified);
  }
}

}  // namespace
}  // namespace opts
