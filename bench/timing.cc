#include "timing.h"

#include <algorithm>

namespace bench {

std::chrono::nanoseconds median(std::vector<std::chrono::nanoseconds> v) {
  if (v.empty()) return std::chrono::nanoseconds(0);
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool alternate(int runs, const std::vector<Step>& steps,
               std::vector<std::vector<std::chrono::nanoseconds>>& times) {
  times.assign(steps.size(), {});
  for (int r = 0; r < runs; ++r)
    for (std::size_t s = 0; s < steps.size(); ++s) {
      auto t = steps[s]();
      if (!t) return false;
      times[s].push_back(*t);
    }
  return true;
}

int runsFor(std::size_t keys, bool quick) {
  if (keys >= 1000000) return quick ? 3 : 7;
  if (keys >= 100000) return quick ? 5 : 11;
  if (keys >= 10000) return quick ? 9 : 31;
  // Runs of a millisecond, where start-up is most of the work and the
  // noise of one run is large against the differences sought.
  return quick ? 60 : 300;
}

}  // namespace bench
