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

// A call: faster or slower.
constexpr bool is_call(Verdict verdict) {
  return verdict == Verdict::FASTER || verdict == Verdict::SLOWER;
}

// A measured verdict: a call, or no clear difference; not too coarse, too few runs or refused.
constexpr bool is_measured(Verdict verdict) {
  return is_call(verdict) || verdict == Verdict::NO_CLEAR_DIFFERENCE;
}

// What the verdict and its ratio rest on, for results.json: on ticks VERDICT_METHOD.
constexpr const char* VERDICT_METHOD =
    "ratio of means, Fieller's interval at the larger of Welch's t and a permutation critical "
    "value";
const char* verdict_method(Clock clock);

struct SizeVerdict {
  std::uint64_t block_size;
  Verdict verdict;
  // Baseline time over heap time, the ratio of the means (of the geometric means for cycle
  // times), with its 95% interval; where the runs are not too few and the interval is bounded.
  std::optional<SpeedRatio> ratio;
  // No longer filled: the verdict rests on the means, not on ranks. Kept so that a caller who
  // builds a SizeVerdict by hand still can.
  std::optional<RankTest> test;
  std::optional<MeanRatio> means{};  // the test behind `ratio` and the word: t, its df, p
  // Each heap's mean with its 95% interval, where it has runs at this size, in the unit of
  // `clock`: ticks, or nanoseconds.
  std::optional<TimeEstimate> baseline_time{};
  std::optional<TimeEstimate> heap_time{};
  // For TOO_COARSE and TOO_FEW_RUNS: about how many more runs of each heap would let the size
  // be judged (the most either heap needs), from the runs' observed spread; 0 otherwise, and 0
  // where a heap has no run at the size at all (it refused it, or never got there).
  std::size_t more_runs_needed = 0;
  // The clock the readings judged came from: the program's un-rounded cycle times wherever
  // every run of both heaps at this size has one, its whole ticks otherwise.
  Clock clock = Clock::TICKS;
};

// Faster or slower exactly where the ratio's 95% interval (mean_ratio.h) leaves out 1, that is
// where its p is below 0.05; otherwise no clear difference. The word, the ratio and its interval
// come from the one test, and the ratio always lies inside the interval. Too coarse where the
// interval is unbounded (either mean not told apart from 0), too few runs under FEWEST_RUNS at
// either heap. The same function judges whole ticks, un-rounded cycle times and a command's wall
// times and peak memory; only the floor under a tick's or a page's variance and a command's
// critical value differ (mean_time.h, mean_ratio.h). Its false calls, power and coverage,
// measured through this function on simulated runs shaped like real ones, are in
// docs/verdict.md (bench/verdict_calibration.cpp); tests/compare/analysis/calibration_test.cpp
// asserts a smaller sample of them.
// A negative or non-finite reading throws std::invalid_argument. Time is linear in the runs
// (PERMUTATIONS passes over them up to PERMUTED_RUNS_AT_MOST runs, one pass beyond).
// `refused` says which side's every run refused the size or a smaller one: that side then has
// no readings (else std::invalid_argument), and the size is REFUSED, or BASELINE_REFUSED where
// only the baseline refused it. Where some runs refused and others completed, the completed
// ones are judged as above.
struct RefusedBy {
  bool baseline = false;
  bool heap = false;
};
SizeVerdict judge_readings(std::uint64_t block_size, const std::vector<double>& baseline,
                           const std::vector<double>& heap, Clock clock, RefusedBy refused = {});

// The same on whole ticks (a cycle under one tick read as 0).
SizeVerdict judge_size(std::uint64_t block_size, const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks, RefusedBy refused = {});

#endif
