/*
 * Checks that loadConcurrently overlaps two loads: the first waits on a condition variable that
 * the second signals, so loads run one after the other would make the first give an error.
 */
#include "update/concurrent_load.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace update {
namespace {

// A load that cannot finish until a later one has started passes only when
// the loads run at the same time.
TEST(ConcurrentLoadTest, LargeFilesReallyLoadAtOnce) {
  base::FileStatus large;
  large.isRegular = true;
  large.size = concurrentLoadSize;
  std::mutex mutex;
  std::condition_variable started;
  bool isSecondStarted = false;
  const auto empty = [] {
    return LoadResult(std::make_unique<inidoc::File>(
        inidoc::LoadOptions{}, std::vector<inidoc::DataSource>{}));
  };
  auto results = loadConcurrently(
      {{[&]() -> LoadResult {
          std::unique_lock<std::mutex> hold(mutex);
          // The predicate covers a signal sent before this wait began, and the limit turns a
          // sequential run into a failure instead of a hang.
          if (!started.wait_for(hold, std::chrono::seconds(10),
                                [&] { return isSecondStarted; })) {
            return base::plainError("the second load never started");
          }
          return empty();
        },
        large},
       {[&] {
          {
            std::lock_guard<std::mutex> hold(mutex);
            isSecondStarted = true;
          }
          started.notify_all();
          return empty();
        },
        large}});
  ASSERT_EQ(results.size(), 2u);
  for (auto& result : results) {
    // The outer test asks whether there is a result at all, the inner one whether that load
    // succeeded.
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result) << result->error().message;
  }
}

}  // namespace
}  // namespace update
