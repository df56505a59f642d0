// The order of a comparison's runs: in rounds, one run of every heap per round, shuffled
// within each round, so that a drift of the machine spreads over all heaps instead of landing
// on one. The shuffle follows a seed and its own arithmetic, so a seed gives the same order on
// every machine and build.
#ifndef HEAPSWEEP_COMPARE_RUN_SCHEDULE_H
#define HEAPSWEEP_COMPARE_RUN_SCHEDULE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

struct PlannedRun {
  std::size_t heap = 0;  // index into the comparison's heaps
  int number = 0;        // 1 to N within its kind
  bool warmup = false;   // kept in reports/, left out of the figures
  // The largest size this run measures; it is cut there and counts at no larger size.
  std::optional<std::uint64_t> up_to = std::nullopt;
  // A comparison on commands: the index of the workload this run runs; nothing for the sweep.
  std::optional<std::size_t> workload = std::nullopt;
};

inline constexpr std::uint64_t DEFAULT_SEED = 1;

// `warmups` rounds of warm-up runs, then `runs` rounds of measured ones, over `heap_count`
// heaps; with `workload_count` commands, every round runs each heap on each of them, all of
// its runs shuffled together. No workloads (the sweep) gives the order it always had.
std::vector<PlannedRun> plan_runs(std::size_t heap_count, int runs, int warmups, std::uint64_t seed,
                                  std::size_t workload_count = 0);

// The same order, handed out a round at a time, for rounds whose number and sizes depend on
// what the rounds before found: with the same seed, the rounds come in the order plan_runs
// gives.
class Schedule {
 public:
  Schedule(std::size_t heap_count, std::uint64_t seed, std::size_t workload_count = 0);

  // The next round, every run of it measuring up to `up_to` (nothing: the whole sweep).
  std::vector<PlannedRun> next_round(bool warmup, std::optional<std::uint64_t> up_to);

 private:
  std::size_t heap_count_;
  std::size_t workload_count_;
  std::mt19937_64 random_;
  int warmups_ = 0;
  int runs_ = 0;
};

#endif
