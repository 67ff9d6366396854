/*
 * Saves small parsed documents into a scratch directory and checks what lands on disk: mode bits,
 * bytes, and which files exist after a refused save. Each test loads text, passes the document to
 * SaveTo or SaveToIndent, and compares the returned status through errorText, so success and
 * failure are both matched as plain text. The fixture turns off aligned output first, since the
 * expected bytes depend on that process-wide writer setting.
 */
#include "livefile/save.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "inidoc/writer.h"
#include "support/dump.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/writer_settings_saver.h"

namespace livefile {
namespace {

namespace fs = std::filesystem;

using base::Status;
using testsupport::loadText;
using testsupport::readFile;
using testsupport::writeFile;

std::string errorText(const Status& status) {
  return status ? status->message : "no error";
}

// The document's plain save over a path; the live file's save is
// LiveFile::Save.
class SaveTest : public testing::Test {
 protected:
  // Members are built before this body runs, so writerSettings already exists when the
  // process-wide flag changes.
  SaveTest() { inidoc::AlignedOutput = false; }
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  testsupport::WriterSettingsSaver writerSettings;
  testsupport::ScratchDir scratch{"korv-save"};
  // Must stay declared after scratch, because it is initialised from it.
  const std::string dir = scratch.path().string();
};

TEST_F(SaveTest, NewFileIsCreatedReadWriteForAllLessTheUmask) {
  // 0666 less 027 leaves 0640, the mode expected below. The umask belongs to the whole process, so
  // it is put back before the first ASSERT can leave the test.
  const mode_t previous = ::umask(027);
  auto file = loadText("a = 1\n");
  const Status saved = SaveToIndent(*file, path("new.ini"), "  ");
  ::umask(previous);
  ASSERT_EQ(errorText(saved), "no error");
  struct stat info;
  ASSERT_EQ(::stat(path("new.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(path("new.ini")), "a=1\n");
}

TEST_F(SaveTest, EmptyDocumentTruncatesTheFile) {
  writeFile(path("module.ini"), "a = 1\n");
  ASSERT_EQ(errorText(SaveTo(*loadText(""), path("module.ini"))), "no error");
  EXPECT_EQ(fs::file_size(path("module.ini")), 0u);
}

TEST_F(SaveTest, OpenFailuresChangeNothing) {
  fs::create_directory(path("taken"));
  auto file = loadText("a = 1\n");
  EXPECT_EQ(
      errorText(SaveTo(*file, path("missing/module.ini"))),
      "open " + path("missing/module.ini") + ": No such file or directory");
  EXPECT_FALSE(fs::exists(path("missing")));
  EXPECT_EQ(errorText(SaveTo(*file, path("taken"))),
            "open " + path("taken") + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(path("taken")));
  EXPECT_TRUE(fs::is_empty(path("taken")));
}

TEST_F(SaveTest, ComposingErrorLeavesTheFileUntouched) {
  writeFile(path("module.ini"), "old = 1\n");
  auto file = loadText("a = 1\n");
  // The key is put in through NewKey, so the load succeeds and the refusal comes from composing
  // the output.
  ASSERT_TRUE(file->Section("").NewKey("-", "plain key named dash"));
  EXPECT_EQ(errorText(SaveTo(*file, path("module.ini"))),
            "cannot write key \"-\" in section \"DEFAULT\": only an "
            "auto-increment key is written as \"-\"");
  EXPECT_EQ(readFile(path("module.ini")), "old = 1\n");
  // "cannot write key" is 16 characters long; the rest of the message was compared above.
  EXPECT_EQ(errorText(SaveTo(*file, path("absent.ini"))).substr(0, 16),
            "cannot write key");
  EXPECT_FALSE(fs::exists(path("absent.ini")));
}

// A write that stops part-way (here at the file-size limit, beyond which
// writes fail with EFBIG) puts the previous bytes back.

}  // namespace
}  // namespace livefile
