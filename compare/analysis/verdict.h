// What the runs say about one heap against the baseline at one block size.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_VERDICT_H
#define HEAPSWEEP_COMPARE_ANALYSIS_VERDICT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "compare/analysis/mean_ratio.h"
#include "compare/analysis/mean_time.h"
#include "compare/analysis/rank_test.h"
#include "compare/analysis/speed_ratio.h"

// TOO_COARSE: the runs so far do not pin either heap's mean time down enough to judge (the
// clock's ticks are too coarse for that many runs, or the runs too spread); more runs would.
// REFUSED: every run of the heap had the heap refuse this size or a smaller one;
// BASELINE_REFUSED: the same of the baseline's runs, where the heap's did not all refuse. No
// number of runs would judge such a size.
enum class Verdict {
  FASTER,
  SLOWER,
  NO_CLEAR_DIFFERENCE,
  TOO_COARSE,
  TOO_FEW_RUNS,
  REFUSED,
  BASELINE_REFUSED
};

// "faster", "slower", "no clear difference", "too coarse", "too few runs", "refused",
// "baseline refused".
const char* words_of(Verdict verdict);

// What the verdict and its ratio rest on, for results.json.
constexpr const char* VERDICT_METHOD = "ratio of means, Welch t on its log";

struct SizeVerdict {
  std::uint64_t block_size;
  Verdict verdict;
  // Baseline time over heap time, the ratio of the means, with its 95% interval; where both
  // means are resolved and the runs are not too few.
  std::optional<SpeedRatio> ratio;
  // No longer filled: the verdict rests on the means, not on ranks. Kept so that a caller who
  // builds a SizeVerdict by hand still can.
  std::optional<RankTest> test;
  std::optional<MeanRatio> means{};  // the test behind `ratio` and the word: t, its df, p
  std::optional<TimeEstimate> baseline_time{};  // each heap's mean ticks with its 95% interval,
  std::optional<TimeEstimate> heap_time{};      // where it has runs at this size
  // For TOO_COARSE and TOO_FEW_RUNS: about how many more runs of each heap would let the size
  // be judged (the most either heap needs), from the runs' observed spread; 0 otherwise, and 0
  // where a heap has no run at the size at all (it refused it, or never got there).
  std::size_t more_runs_needed = 0;
};

// Faster or slower exactly where the ratio's 95% interval (mean_ratio.h) leaves out 1, that is
// where its p is below 0.05; otherwise no clear difference. The word, the ratio and its interval
// come from the one test, and the ratio always lies inside the interval. Too coarse where either
// heap's mean is not resolved (mean_time.h), too few runs under FEWEST_RUNS at either heap.
// Measured through this function on simulated runs read by a whole-tick clock, 2,000
// comparisons each (bench/verdict_calibration.cpp; tests/compare/analysis/calibration_test.cpp
// asserts a smaller sample): identical heaps are called faster or slower at 4.5% of the sizes
// at 30 ticks with a 5% spread and 9 runs (5.2% at 20), 3.4% at 0.6 ticks with 51 runs, 4.9%
// at 0.3 ticks with 200, fewer where few runs read nearly one whole tick (0% at 1 tick, 9
// runs), and 6.9% where a fifth of the runs are 3x slower (9 runs; 5.1% at 200). A true 1.1x
// at 30 ticks and 9 runs is called 95.8% of the time; the interval holds the true ratio in
// 94.5% to 95.8% of the comparisons judged at 30 ticks, and down to 90% where a heap's mean is
// near one tick with 10 runs.
// Ticks are the runs' elapsed ticks, 0 for a cycle under one tick; a negative or non-finite
// value throws std::invalid_argument. Time and memory are linear in the runs.
// `refused` says which side's every run refused the size or a smaller one: that side then has
// no ticks (else std::invalid_argument), and the size is REFUSED, or BASELINE_REFUSED where only
// the baseline refused it. Where some runs refused and others completed, the completed ones are
// judged as above.
struct RefusedBy {
  bool baseline = false;
  bool heap = false;
};
SizeVerdict judge_size(std::uint64_t block_size, const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks, RefusedBy refused = {});

#endif
