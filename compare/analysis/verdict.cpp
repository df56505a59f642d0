/*
 * Settles what two sets of readings at one block size say, as a word, a ratio and a count of
 * further runs. judge_readings checks its input, summarises each side, then returns at the first
 * stage that decides: a refusal, too few runs, an unbounded interval, and last the ratio. Each
 * side's time is filled in before those stages, so an early return still carries it. The helpers
 * hold no state, so a result depends on the arguments alone.
 */
#include "compare/analysis/verdict.h"

#include <algorithm>
#include <stdexcept>

namespace {

Verdict word_for(const SpeedRatio& ratio) {
  // The ratio is baseline time over heap time, so above 1 the heap took less. An interval of 1.02
  // to 1.30 is faster, 0.80 to 0.95 slower; one that only touches 1, such as 1.00 to 1.20, is
  // neither.
  if (ratio.low > 1) {
    return Verdict::FASTER;
  }
  if (ratio.high < 1) {
    return Verdict::SLOWER;
  }
  return Verdict::NO_CLEAR_DIFFERENCE;
}

// Each heap's own time on the verdict's footing: the mean of ticks, the geometric mean of cycles.
std::optional<TimeEstimate> estimate_of(const std::vector<double>& readings,
                                        const SampleMoments& moments, Clock clock) {
  if (moments.runs == 0) {
    return std::nullopt;
  }
  // Whole ticks can be 0, which has no logarithm, so they take the arithmetic mean.
  return clock == Clock::TICKS ? mean_time(moments) : geometric_mean_time(readings);
}

// More runs of one side that would tell its mean apart from 0 at the critical value found, as
// a bounded interval needs; where every reading was 0, the rule of three's count (mean_time.h).
std::size_t runs_to_judge(const SampleMoments& m, const TimeEstimate& estimate,
                          const MeanRatio& means) {
  if (m.mean == 0) {
    return estimate.more_runs_needed;
  }
  const double needed = runs_to_bound(m.mean, m.variance, means.critical_value);
  const double more = needed - static_cast<double>(m.runs);
  // The count needed is a total, so runs already made come off: 52.7 needed after 40 gives 12. A
  // side that already has enough gives 1, which also keeps a negative double out of the unsigned
  // cast.
  return more < 1 ? 1 : static_cast<std::size_t>(more);
}

}  // namespace

const char* verdict_method(Clock clock) {
  switch (clock) {
    case Clock::TICKS:
      return VERDICT_METHOD;
    case Clock::SECONDS:
      return "ratio of geometric means, Welch's t on the logs at a permutation critical value";
    case Clock::KIBIBYTES:
      return "ratio of geometric means, Welch's t on the logs with a one-page variance floor, at "
             "the larger of Student's and a permutation critical value";
    case Clock::NANOSECONDS:
      break;
  }
  return "ratio of geometric means, Welch's t on the logs at the larger of Student's and a "
         "permutation critical value";
}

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

SizeVerdict judge_readings(std::uint64_t block_size, const std::vector<double>& baseline,
                           const std::vector<double>& heap, Clock clock, RefusedBy refused) {
  if (!are_readings(baseline) || !are_readings(heap)) {
    throw std::invalid_argument(clock == Clock::TICKS ? "a verdict needs tick counts of 0 or more"
                                                      : "a verdict needs cycle times of 0 or more");
  }
  if ((refused.baseline && !baseline.empty()) || (refused.heap && !heap.empty())) {
    throw std::invalid_argument("a size refused in every run has no time from those runs");
  }
  const SampleMoments b = moments_of(baseline, clock);
  const SampleMoments h = moments_of(heap, clock);
  // Filled by position, so the order must follow the struct's fields; the three empty ones are
  // ratio, test and means.
  SizeVerdict judged{block_size,
                     Verdict::TOO_FEW_RUNS,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     estimate_of(baseline, b, clock),
                     estimate_of(heap, h, clock),
                     0,
                     clock};
  if (refused.heap || refused.baseline) {
    // Where both sides refused, the heap's refusal is the one reported.
    judged.verdict = refused.heap ? Verdict::REFUSED : Verdict::BASELINE_REFUSED;
    return judged;
  }
  if (b.runs < FEWEST_RUNS || h.runs < FEWEST_RUNS) {
    // A heap with no run at the size refused it or never reached it: more of the same runs
    // would not judge it, so no count is claimed.
    const std::size_t baseline_more = b.runs == 0 ? 0 : judged.baseline_time->more_runs_needed;
    const std::size_t heap_more = h.runs == 0 ? 0 : judged.heap_time->more_runs_needed;
    const bool none = b.runs == 0 || h.runs == 0;
    // The shorter side is under FEWEST_RUNS in this branch, so the unsigned subtraction cannot
    // wrap and the count is at least 1 when both sides have runs.
    judged.more_runs_needed =
        none ? 0 : std::max({baseline_more, heap_more, FEWEST_RUNS - std::min(b.runs, h.runs)});
    return judged;
  }
  const MeanRatio means = mean_ratio(baseline, heap, clock);
  if (!means.bounded) {
    judged.verdict = Verdict::TOO_COARSE;
    // The ratio stays empty here, and the side needing more runs sets the count: 5 and 12 give 12.
    judged.more_runs_needed = std::max(runs_to_judge(b, *judged.baseline_time, means),
                                       runs_to_judge(h, *judged.heap_time, means));
    return judged;
  }
  judged.means = means;
  judged.ratio = means.ratio;
  judged.verdict = word_for(*judged.ratio);
  return judged;
}

SizeVerdict judge_size(std::uint64_t block_size, const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks, RefusedBy refused) {
  return judge_readings(block_size, baseline_ticks, heap_ticks, Clock::TICKS, refused);
}
