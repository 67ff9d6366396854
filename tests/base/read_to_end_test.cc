#include "base/read_to_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace base {
namespace {

// A source that hands out its bytes at most step at a time and fails once it
// has given failAfter of them.
struct Source {
  std::string bytes;
  std::size_t step = 7;
  std::size_t failAfter = std::string::npos;
  std::size_t at = 0;

  Result<std::size_t> operator()(char* buffer, std::size_t room) {
    if (at >= failAfter) return plainError("read src: Input/output error");
    const std::size_t n =
        std::min({step, room, bytes.size() - at, failAfter - at});
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return n;
  }
};

TEST(ReadToEndTest, ReadsUntilTheEndTheLimitOrAFailure) {
  struct Case {
    const char* name;
    std::size_t size, failAfter, initial, limit;
    std::size_t kept;
    bool isTruncated, isFailed;
  };
  const Case cases[] = {
      {"empty", 0, std::string::npos, 16, noReadLimit, 0, false, false},
      {"grows past a small first buffer", 1000, std::string::npos, 1,
       noReadLimit, 1000, false, false},
      {"exactly the limit", 64, std::string::npos, 16, 64, 64, false, false},
      {"one byte over the limit", 65, std::string::npos, 16, 64, 64, true,
       false},
      {"a failure keeps what came before it", 100, 35, 16, noReadLimit, 35,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source;
    for (std::size_t i = 0; i < c.size; ++i) {
      source.bytes += static_cast<char>('a' + i % 26);
    }
    source.failAfter = c.failAfter;
    ReadAll all = readToEnd(source, c.initial, c.limit);
    EXPECT_EQ(all.content, source.bytes.substr(0, c.kept));
    EXPECT_EQ(all.isTruncated, c.isTruncated);
    ASSERT_EQ(static_cast<bool>(all.readError), c.isFailed);
    if (c.isFailed) {
      EXPECT_EQ(all.readError->message, "read src: Input/output error");
    }
  }
}

// A regular file read with initialReadSize sees its end without growing:
// one read fills it, a second finds the end in the one byte left.
TEST(ReadToEndTest, RegularFileFitsItsFirstBuffer) {
  testsupport::ScratchDir scratch("korv-read");
  const std::string path = (scratch.path() / "f").string();
  testsupport::writeFile(path, std::string(5000, 'x'));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(initialReadSize(fd), 5001u);
  std::vector<std::size_t> rooms;
  ReadAll all = readToEnd(
      [&](char* buffer, std::size_t room) {
        rooms.push_back(room);
        return readSome(fd, buffer, room, path);
      },
      initialReadSize(fd));
  ::close(fd);
  EXPECT_EQ(all.content, std::string(5000, 'x'));
  EXPECT_EQ(rooms, (std::vector<std::size_t>{5001, 1}));

  const int dir = ::open(scratch.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  char byte;
  auto failed = readSome(dir, &byte, 1, "DIR");
  ::close(dir);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "read DIR: Is a directory");
  EXPECT_EQ(initialReadSize(-1), 64u * 1024);
}

}  // namespace
}  // namespace base
