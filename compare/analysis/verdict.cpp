#include "compare/analysis/verdict.h"

#include <algorithm>
#include <stdexcept>

namespace {

Verdict word_for(const SpeedRatio& ratio) {
  if (ratio.low > 1) {
    return Verdict::FASTER;
  }
  if (ratio.high < 1) {
    return Verdict::SLOWER;
  }
  return Verdict::NO_CLEAR_DIFFERENCE;
}

std::optional<TimeEstimate> estimate_of(const SampleMoments& moments) {
  if (moments.runs == 0) {
    return std::nullopt;
  }
  return mean_time(moments);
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
    case Verdict::REFUSED:
      return "refused";
    case Verdict::BASELINE_REFUSED:
      return "baseline refused";
  }
  return "?";
}

SizeVerdict judge_size(std::uint64_t block_size, const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks, RefusedBy refused) {
  if (!are_tick_counts(baseline_ticks) || !are_tick_counts(heap_ticks)) {
    throw std::invalid_argument("a verdict needs tick counts of 0 or more");
  }
  if ((refused.baseline && !baseline_ticks.empty()) || (refused.heap && !heap_ticks.empty())) {
    throw std::invalid_argument("a size refused in every run has no time from those runs");
  }
  const SampleMoments baseline = moments_of(baseline_ticks);
  const SampleMoments heap = moments_of(heap_ticks);
  SizeVerdict judged{block_size,   Verdict::TOO_FEW_RUNS, std::nullopt,      std::nullopt,
                     std::nullopt, estimate_of(baseline), estimate_of(heap), 0};
  const std::size_t baseline_more =
      judged.baseline_time ? judged.baseline_time->more_runs_needed : FEWEST_RUNS;
  const std::size_t heap_more = judged.heap_time ? judged.heap_time->more_runs_needed : FEWEST_RUNS;
  if (refused.heap || refused.baseline) {
    judged.verdict = refused.heap ? Verdict::REFUSED : Verdict::BASELINE_REFUSED;
    return judged;
  }
  if (baseline.runs < FEWEST_RUNS || heap.runs < FEWEST_RUNS) {
    // A heap with no run at the size refused it or never reached it: more of the same runs
    // would not judge it, so no count is claimed.
    const bool none = baseline.runs == 0 || heap.runs == 0;
    judged.more_runs_needed = none ? 0 : std::max(baseline_more, heap_more);
    return judged;
  }
  if (!judged.baseline_time->resolved || !judged.heap_time->resolved) {
    judged.verdict = Verdict::TOO_COARSE;
    judged.more_runs_needed = std::max(baseline_more, heap_more);
    return judged;
  }
  judged.means = mean_ratio(baseline, heap);
  judged.ratio = judged.means->ratio;
  judged.verdict = word_for(*judged.ratio);
  return judged;
}
