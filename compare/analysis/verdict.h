// What the runs say about one heap against the baseline at one block size.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_VERDICT_H
#define HEAPSWEEP_COMPARE_ANALYSIS_VERDICT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "compare/analysis/rank_test.h"
#include "compare/analysis/speed_ratio.h"

enum class Verdict { FASTER, SLOWER, NO_CLEAR_DIFFERENCE, TOO_COARSE, TOO_FEW_RUNS };

// "faster", "slower", "no clear difference", "too coarse", "too few runs".
const char* words_of(Verdict verdict);

// With 4 runs each, fully separated samples give the exact two-sided p = 2/70 = 0.029; with 3
// each the best is 2/20 = 0.1, so below 4 no difference could ever be shown.
constexpr std::size_t FEWEST_RUNS = 4;

// A median under 5 ticks (ms) is too coarse: the clock's rounding of each reading by up to a
// tick is then over 20% of the time, as much as the differences between heaps, and the few
// distinct readings leave the ranks mostly tied.
constexpr double FEWEST_MEDIAN_TICKS = 5;

struct SizeVerdict {
  std::uint64_t block_size;
  Verdict verdict;
  std::optional<SpeedRatio> ratio;  // where the times carry one: not too few, not too coarse
  std::optional<RankTest> test;     // baseline first: u counts the pairs where its run took longer
};

// Faster or slower only where the rank test's p is below TWO_SIDED_LEVEL and the median ratio
// and the whole interval lie on the same side of 1, so that the word, the ratio and the
// interval never contradict each other; otherwise no clear difference. Without ties the test
// and the interval agree by construction. With ties they part in one way only: the test
// rejects while tied pairs put an end of the interval exactly on 1. That costs power on coarse
// times: with 9 runs each and 0-3 ticks of noise, about a third of the rejections (2097 of
// 6543 simulated) read as no clear difference; the reverse was never seen.
// Ticks are the runs' elapsed ticks, 0 for a cycle under one tick; a negative or non-finite
// value throws std::invalid_argument.
SizeVerdict judge_size(std::uint64_t block_size, const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks);

#endif
