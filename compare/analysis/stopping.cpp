#include "compare/analysis/stopping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "compare/analysis/analyse.h"
#include "compare/analysis/verdict_line.h"

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();
// The normal quantile of a two-sided 95% interval.
constexpr double Z95 = 1.959964;
// heapsweep's clock ticks in milliseconds.
constexpr double SECONDS_PER_TICK = 1e-3;

bool judged(Verdict verdict) {
  return verdict == Verdict::FASTER || verdict == Verdict::SLOWER ||
         verdict == Verdict::NO_CLEAR_DIFFERENCE;
}

// How far the interval reaches from its estimate, on its wider side, relative to it.
double half_width(const SpeedRatio& ratio) {
  if (!(ratio.ratio > 0) || !std::isfinite(ratio.high)) {
    return INFINITE;
  }
  return std::max(ratio.high / ratio.ratio - 1, 1 - ratio.low / ratio.ratio);
}

// The squared coefficient of variation of a sample's mean, times its count: what the relative
// variance of a ratio of means gains from this sample per 1/runs. Infinite for a mean of 0.
double relative_variance(const std::vector<double>& ticks) {
  if (ticks.size() < 2) {
    return INFINITE;
  }
  const double mean =
      std::accumulate(ticks.begin(), ticks.end(), 0.0) / static_cast<double>(ticks.size());
  if (!(mean > 0)) {
    return INFINITE;
  }
  double squares = 0;
  for (const double t : ticks) {
    squares += (t - mean) * (t - mean);
  }
  return squares / static_cast<double>(ticks.size() - 1) / (mean * mean);
}

struct PairProgress {
  SizeState state;
  double widest;
  int runs;
  std::optional<double> rounds_needed;
};

// The median of a non-empty sample.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What a round of runs that stop after each size costs, smallest size first: per heap, what its
// runs spend outside their cycles (start, loading, exit; the median over the runs whose cost is
// known) and the mean time of its cycles up to that size. So a size far below the largest one
// still open is seen to cost little once it alone is left.
std::vector<double> round_seconds_by_size(const std::vector<std::string>& heaps,
                                          const std::vector<RunRecord>& runs,
                                          const std::vector<std::uint64_t>& sizes) {
  std::vector<double> seconds(sizes.size(), 0.0);
  for (const std::string& heap : heaps) {
    std::vector<double> outside;
    for (const RunRecord& run : runs) {
      if (run.heap == heap && run.cost) {
        double cycles = 0;
        for (const ReportLine& line : run.report.lines) {
          cycles += static_cast<double>(line.ticks.value_or(0)) * SECONDS_PER_TICK;
        }
        outside.push_back(std::max(0.0, run.cost->wall_seconds - cycles));
      }
    }
    double total = outside.empty() ? 0 : median(outside);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::vector<double> ticks = ticks_at(runs, heap, sizes[i]);
      if (!ticks.empty()) {
        total += std::accumulate(ticks.begin(), ticks.end(), 0.0) /
                 static_cast<double>(ticks.size()) * SECONDS_PER_TICK;
      }
      seconds[i] += total;
    }
  }
  return seconds;
}

const SizeSummary* summary_of(const Analysis& analysis, const std::string& heap,
                              std::uint64_t size) {
  for (const SizeSummary& s : analysis.summaries) {
    if (s.heap == heap && s.block_size == size) {
      return &s;
    }
  }
  return nullptr;
}

// One heap against the baseline at one size.
// `round_seconds`: what a round of runs that stop after this size costs.
PairProgress pair_progress(const SizeVerdict& verdict, const std::vector<double>& baseline_ticks,
                           const std::vector<double>& heap_ticks, const StoppingRule& rule,
                           const Pace& pace, double round_seconds) {
  const int runs = static_cast<int>(std::min(baseline_ticks.size(), heap_ticks.size()));
  const double widest = verdict.ratio ? half_width(*verdict.ratio) : INFINITE;
  if (judged(verdict.verdict) && widest <= rule.precision) {
    return {SizeState::SETTLED, widest, runs, std::nullopt};
  }
  // The interval narrows as 1/sqrt(runs); without one yet, the ratio of means is projected from
  // the spread of the readings, which stay meaningful below a tick.
  double needed = INFINITE;
  if (std::isfinite(widest)) {
    needed = runs * (widest / rule.precision) * (widest / rule.precision);
  } else {
    const double variance = relative_variance(baseline_ticks) + relative_variance(heap_ticks);
    needed = Z95 * Z95 * variance / (rule.precision * rule.precision);
  }
  // A projection already met without the size settling: with an interval, too hopeful (twice
  // the runs so far); without one, the verdict gives none at any count of runs.
  if (needed <= runs) {
    needed = std::isfinite(widest) ? 2.0 * runs : INFINITE;
  }
  const double rounds_left = needed - pace.rounds;
  const double seconds_left = rule.max_seconds - pace.elapsed_seconds;
  const bool out_of_reach =
      pace.rounds >= rule.fewest_rounds && (!std::isfinite(needed) || needed > rule.most_rounds ||
                                            rounds_left * round_seconds > seconds_left);
  return {out_of_reach ? SizeState::OUT_OF_REACH : SizeState::OPEN, widest, runs,
          std::isfinite(needed) ? std::optional<double>(needed) : std::nullopt};
}

// The state of a size is its least settled heap's.
int rank_of(SizeState state) {
  switch (state) {
    case SizeState::OPEN:
      return 3;
    case SizeState::OUT_OF_REACH:
      return 2;
    case SizeState::SETTLED:
      return 1;
    case SizeState::REFUSED:
      return 0;
  }
  return 0;
}

}  // namespace

StoppingDecision decide(const std::vector<std::string>& heaps, const std::string& baseline,
                        const std::vector<RunRecord>& runs, const StoppingRule& rule,
                        const Pace& pace) {
  const Analysis analysis = analyse(heaps, baseline, runs);
  StoppingDecision decision;
  const std::vector<std::uint64_t> sizes = completed_sizes(runs);
  const std::vector<double> round_seconds = round_seconds_by_size(heaps, runs, sizes);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::uint64_t size = sizes[i];
    SizeProgress progress{size, SizeState::REFUSED, 0, std::numeric_limits<int>::max(),
                          std::nullopt};
    const SizeSummary* base = summary_of(analysis, baseline, size);
    const std::vector<double> baseline_ticks = ticks_at(runs, baseline, size);
    for (const HeapVerdict& verdict : analysis.verdicts) {
      const SizeSummary* other = summary_of(analysis, verdict.heap, size);
      if ((base != nullptr && base->refused_runs > 0) ||
          (other != nullptr && other->refused_runs > 0)) {
        continue;
      }
      const PairProgress pair =
          pair_progress(verdict.by_size[i], baseline_ticks, ticks_at(runs, verdict.heap, size),
                        rule, pace, round_seconds[i]);
      progress.widest = std::max(progress.widest, pair.widest);
      progress.runs = std::min(progress.runs, pair.runs);
      if (pair.rounds_needed &&
          (!progress.rounds_needed || *pair.rounds_needed > *progress.rounds_needed)) {
        progress.rounds_needed = pair.rounds_needed;
      }
      if (rank_of(pair.state) > rank_of(progress.state)) {
        progress.state = pair.state;
      }
    }
    if (progress.state == SizeState::REFUSED) {
      progress.runs = 0;
    }
    decision.sizes.push_back(progress);
  }

  double fewest_more = INFINITE;
  for (const SizeProgress& size : decision.sizes) {
    if (size.state == SizeState::OPEN) {
      decision.largest_open = size.block_size;
      if (size.rounds_needed) {
        fewest_more = std::min(fewest_more, *size.rounds_needed - pace.rounds);
      }
    }
  }
  const bool time_up = pace.elapsed_seconds + pace.seconds_per_round > rule.max_seconds ||
                       pace.rounds >= rule.most_rounds;
  if (time_up) {
    decision.stop = Stop::TIME_UP;
  } else if (pace.rounds < rule.fewest_rounds) {
    decision.next_rounds = rule.fewest_rounds - pace.rounds;
  } else if (!decision.largest_open) {
    decision.stop = Stop::SETTLED;
  } else {
    // Decide again when the nearest size may have settled, and at least every quarter more
    // rounds, so that a projection that was wrong is soon corrected; never past the time left.
    const double by_time = pace.seconds_per_round > 0
                               ? (rule.max_seconds - pace.elapsed_seconds) / pace.seconds_per_round
                               : INFINITE;
    const double more = std::min({fewest_more, std::max(1.0, pace.rounds / 4.0), by_time,
                                  static_cast<double>(rule.most_rounds - pace.rounds)});
    decision.next_rounds = std::max(1, static_cast<int>(std::ceil(more)));
  }
  if (decision.stop != Stop::NOT_YET) {
    decision.largest_open.reset();
    // What is still open when the time is up did not get there.
    for (SizeProgress& size : decision.sizes) {
      if (size.state == SizeState::OPEN) {
        size.state = SizeState::OUT_OF_REACH;
      }
    }
  }
  return decision;
}

std::string sizes_in(const StoppingDecision& decision, SizeState state) {
  std::vector<std::uint64_t> chosen;
  for (const SizeProgress& size : decision.sizes) {
    if (size.state == state) {
      chosen.push_back(size.block_size);
    }
  }
  if (chosen.empty()) {
    return "";
  }
  if (chosen.size() == 1) {
    return size_name(chosen.front());
  }
  bool doubling = true;
  for (std::size_t i = 1; i < chosen.size(); ++i) {
    doubling = doubling && chosen[i] == 2 * chosen[i - 1];
  }
  const std::string count = std::to_string(chosen.size()) + " sizes";
  if (doubling) {
    return size_name(chosen.front()) + " to " + size_name(chosen.back()) + " (" + count + ")";
  }
  if (chosen.size() > 6) {
    return count + " from " + size_name(chosen.front()) + " to " + size_name(chosen.back());
  }
  std::string list;
  for (const std::uint64_t size : chosen) {
    list += (list.empty() ? "" : ", ") + size_name(size);
  }
  return list;
}
