#include "inidoc/arena.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"

namespace inidoc {
namespace {

// Views the arena handed out stay valid and unchanged whatever it is asked
// for later: small copies, copies larger than a block, buffers taken over.
TEST(ArenaTest, ViewsStayValidAsTheArenaGrows) {
  Arena arena;
  std::vector<std::pair<std::string_view, std::string>> handedOut;
  for (int i = 0; i < 3000; ++i) {
    std::string text(static_cast<std::size_t>(i % 7 == 0 ? 20000 : i % 50),
                     static_cast<char>('a' + i % 26));
    text += std::to_string(i);
    const std::string_view view =
        i % 5 == 0 ? arena.adopt(base::Bytes(text)) : arena.copy(text);
    handedOut.emplace_back(view, std::move(text));
  }
  for (const auto& [view, text] : handedOut) ASSERT_EQ(view, text);
  EXPECT_TRUE(arena.copy("").empty());
}

}  // namespace
}  // namespace inidoc
