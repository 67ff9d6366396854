/*
 * Walks the loads once in order, handing large regular files to threads and running the rest
 * itself; each load writes only its own slot of one shared result list, so no lock is needed.
 */
#include "update/concurrent_load.h"

#include <system_error>
#include <thread>

namespace update {

std::vector<std::optional<LoadResult>> loadConcurrently(
    const std::vector<Load>& loads) {
  std::vector<std::optional<LoadResult>> results(loads.size());
  const auto hasFailed = [&](std::size_t i) {
    return results[i] && !*results[i];
  };
  // Declared after results, so if a load throws here, the threads are joined before their slots
  // are destroyed.
  std::vector<std::jthread> threads;  // joined on every way out
  const auto waitForAll = [&] {
    for (std::jthread& thread : threads) thread.join();
    threads.clear();
  };
  for (std::size_t i = 0; i < loads.size(); ++i) {
    const Load& load = loads[i];
    const std::optional<base::FileStatus>& status = load.status;
    const bool isRegular = status && status->isRegular;
    if (isRegular && status->size >= concurrentLoadSize) {
      try {
        threads.emplace_back(
            [&results, &load, i] { results[i] = load.load(); });
        continue;
      } catch (const std::system_error&) {
        // No thread to be had: the load runs here, in its turn.
      }
    }
    if (!isRegular) {
      // Joining first makes the earlier slots readable without a data race.
      waitForAll();
      bool isAnyFailed = false;
      for (std::size_t j = 0; j < i; ++j) isAnyFailed |= hasFailed(j);
      if (isAnyFailed) break;
    }
    results[i] = load.load();
    // Slot i was written by this thread, so checking it needs no join.
    if (hasFailed(i)) break;
  }
  waitForAll();
  return results;
}

}  // namespace update
