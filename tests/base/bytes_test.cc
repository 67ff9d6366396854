#include "base/bytes.h"

#include <utility>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(BytesTest, GrowingKeepsTheBytesAndMovingKeepsTheirPlace) {
  Bytes bytes("abc");
  bytes.resize(1);
  bytes.resize(100000);  // beyond the room: the first byte moves along
  EXPECT_EQ(bytes.data()[0], 'a');
  bytes.resize(2);
  bytes.data()[1] = 'z';
  EXPECT_EQ(bytes, "az");

  const char* place = bytes.data();
  Bytes moved = std::move(bytes);
  EXPECT_EQ(moved.data(), place);
  Bytes copy = moved;
  copy.data()[0] = 'q';
  EXPECT_EQ(moved, "az");
  EXPECT_EQ(copy, "qz");
}

// A moved-from value holds nothing, so a caller that goes on using it reads
// and writes a value of its own, never the buffer it gave away.
TEST(BytesTest, MovedFromIsEmpty) {
  Bytes bytes("abc");
  Bytes moved(std::move(bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(bytes.view(), "");
  bytes.resize(2);
  bytes.data()[0] = 'x';
  bytes.data()[1] = 'y';
  EXPECT_EQ(bytes, "xy");
  EXPECT_EQ(moved, "abc");

  Bytes assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(moved.empty());
  moved.resize(1);
  moved.data()[0] = 'z';
  EXPECT_EQ(moved, "z");
  EXPECT_EQ(assigned, "abc");
}

}  // namespace
}  // namespace base
