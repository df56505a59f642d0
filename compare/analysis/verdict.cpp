#include "compare/analysis/verdict.h"

#include <stdexcept>

namespace {

Verdict word_for(const RankTest& test, const SpeedRatio& ratio) {
  if (test.p_value >= TWO_SIDED_LEVEL) {
    return Verdict::NO_CLEAR_DIFFERENCE;
  }
  if (ratio.ratio > 1 && ratio.low > 1) {
    return Verdict::FASTER;
  }
  if (ratio.ratio < 1 && ratio.high < 1) {
    return Verdict::SLOWER;
  }
  return Verdict::NO_CLEAR_DIFFERENCE;
}

}  // namespace

const char* words_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::FASTER:
      return "faster";
    case Verdict::SLOWER:
      return "slower";
    case Verdict::NO_CLEAR_DIFFERENCE:
      return "no clear difference";
    case Verdict::TOO_COARSE:
      return "too coarse";
    case Verdict::TOO_FEW_RUNS:
      return "too few runs";
  }
  return "?";
}

SizeVerdict judge_size(std::uint64_t block_size, const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks) {
  if (!are_tick_counts(baseline_ticks) || !are_tick_counts(heap_ticks)) {
    throw std::invalid_argument("a verdict needs tick counts of 0 or more");
  }
  if (baseline_ticks.size() < FEWEST_RUNS || heap_ticks.size() < FEWEST_RUNS) {
    return {block_size, Verdict::TOO_FEW_RUNS, std::nullopt, std::nullopt};
  }
  if (median_of(baseline_ticks) < FEWEST_MEDIAN_TICKS ||
      median_of(heap_ticks) < FEWEST_MEDIAN_TICKS) {
    return {block_size, Verdict::TOO_COARSE, std::nullopt, std::nullopt};
  }
  const SpeedRatio ratio = speed_ratio(baseline_ticks, heap_ticks);
  const RankTest test = mann_whitney(baseline_ticks, heap_ticks);
  return {block_size, word_for(test, ratio), ratio, test};
}
