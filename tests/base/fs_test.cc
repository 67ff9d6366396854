#include "base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace base {
namespace {

namespace stdfs = std::filesystem;

class OsFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  std::string givenFile(const std::string& name, const std::string& content) {
    const std::string path = (dir / name).string();
    testsupport::writeFile(path, content);
    return path;
  }

  testsupport::ScratchDir scratch{"korv-fs"};
  const stdfs::path& dir = scratch.path();
};

TEST_F(OsFileSystemTest, ReadPrefixReadsRegularFilesUpToTheLimit) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t limit;
    std::string want;
    bool isTruncated;
  };
  const Case cases[] = {
      {"shorter", "abc", 4, "abc", false},
      {"exactly the limit", "abcd", 4, "abcd", false},
      {"one byte more", "abcde", 4, "abcd", true},
      {"empty", "", 4, "", false},
      {"far longer than the first buffer", std::string(300000, 'x'), 200000,
       std::string(200000, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prefix = osFileSystem().ReadPrefix(givenFile("f", c.content), c.limit);
    ASSERT_TRUE(prefix) << prefix.error().message;
    EXPECT_EQ(prefix->content, c.want);
    EXPECT_EQ(prefix->isTruncated, c.isTruncated);
    EXPECT_FALSE(prefix->readError);
  }
}

TEST_F(OsFileSystemTest, ReadPrefixRefusesWhatIsNotARegularFile) {
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should the open wait for a writer, this one ends the wait, and the test
  // fails instead of hanging.
  std::atomic<bool> isDone{false}, isUnblocked{false};
  std::thread watchdog([&] {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!isDone && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (isDone) return;
    isUnblocked = true;
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });

  for (const std::string& path : {fifo, std::string("/dev/zero"),
                                  std::string("/dev/null"), dir.string()}) {
    SCOPED_TRACE(path);
    auto prefix = osFileSystem().ReadPrefix(path, 16);
    ASSERT_FALSE(prefix);
    EXPECT_EQ(prefix.error().message, "open " + path + ": not a regular file");
  }
  isDone = true;
  watchdog.join();
  EXPECT_FALSE(isUnblocked) << "opening the FIFO waited for a writer";

  auto missing = osFileSystem().ReadPrefix((dir / "missing").string(), 16);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + (dir / "missing").string() +
                                         ": No such file or directory");
}

}  // namespace
}  // namespace base
