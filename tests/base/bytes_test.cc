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

}  // namespace
}  // namespace base
