#include "base/file_status.h"

#include <gtest/gtest.h>

namespace base {
namespace {

FileStatus looked(std::timespec changed, std::timespec lookedAt) {
  FileStatus status;
  status.isRegular = true;
  status.size = 10;
  status.device = 1;
  status.inode = 2;
  status.modified = changed;
  status.changed = changed;
  status.lookedAt = lookedAt;
  return status;
}

TEST(FileStatusTest, UntouchedOnlyWhenEverythingAgreesAndTheChangeWasSettled) {
  const FileStatus earlier = looked({100, 4000000}, {100, 12000000});
  struct Case {
    const char* name;
    FileStatus earlier, now;
    bool isUntouched;
  };
  FileStatus otherInode = earlier, otherSize = earlier, otherMtime = earlier,
             otherCtime = earlier;
  otherInode.inode = 3;
  otherSize.size = 11;
  otherMtime.modified.tv_nsec += 1;
  otherCtime.changed.tv_sec += 1;
  const Case cases[] = {
      {"same", earlier, earlier, true},
      {"another file in its place", earlier, otherInode, false},
      {"another size", earlier, otherSize, false},
      {"another modification time", earlier, otherMtime, false},
      {"another change time", earlier, otherCtime, false},
      {"looked at in the tick of the change",
       looked({100, 4000000}, {100, 4000000}),
       looked({100, 4000000}, {100, 9000000}), false},
      {"whole seconds, one second before the look",
       looked({100, 0}, {101, 500000000}), looked({100, 0}, {105, 0}), false},
      {"whole seconds, two seconds before the look", looked({100, 0}, {102, 1}),
       looked({100, 0}, {105, 0}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isUntouchedSince(c.earlier, c.now), c.isUntouched);
  }
}

}  // namespace
}  // namespace base
