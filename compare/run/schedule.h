// The order of a comparison's runs: in rounds, one run of every heap per round, shuffled
// within each round, so that a drift of the machine spreads over all heaps instead of landing
// on one. The shuffle follows a seed and its own arithmetic, so a seed gives the same order on
// every machine and build.
#ifndef HEAPSWEEP_COMPARE_RUN_SCHEDULE_H
#define HEAPSWEEP_COMPARE_RUN_SCHEDULE_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct PlannedRun {
  std::size_t heap = 0;  // index into the comparison's heaps
  int number = 0;        // 1 to N within its kind
  bool warmup = false;   // kept in reports/, left out of the figures
};

inline constexpr std::uint64_t DEFAULT_SEED = 1;

// `warmups` rounds of warm-up runs, then `runs` rounds of measured ones, over `heap_count`
// heaps.
std::vector<PlannedRun> plan_runs(std::size_t heap_count, int runs, int warmups,
                                  std::uint64_t seed);

#endif
