#ifndef OPTS_BENCH_TIMING_H_
#define OPTS_BENCH_TIMING_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// How the benchmark takes its figures: subjects run alternately, medians
// compared.
namespace bench {

// Two medians within this fraction of each other count as equal: the
// spread between the medians of repeated runs on a loaded machine.
inline constexpr double noiseMargin = 0.05;

std::chrono::nanoseconds median(std::vector<std::chrono::nanoseconds> v);

// One run of a subject: its time, or nothing to stop.
using Step = std::function<std::optional<std::chrono::nanoseconds>()>;

// Runs every step runs times, taking them in turn, so that a slow phase of
// the machine hits all of them alike. times[s] gets the times of steps[s].
// Gives false as soon as a step gives nothing.
bool alternate(int runs, const std::vector<Step>& steps,
               std::vector<std::vector<std::chrono::nanoseconds>>& times);

// How many runs a workload of keys gets: fewer the larger it is, fewer
// still with quick.
int runsFor(std::size_t keys, bool quick);

}  // namespace bench

#endif  // OPTS_BENCH_TIMING_H_
