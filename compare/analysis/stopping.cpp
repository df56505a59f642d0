#include "compare/analysis/stopping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "compare/analysis/analyse.h"
#include "compare/analysis/verdict_line.h"
#include "compare/analysis/workload_measures.h"

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();
// The normal quantile of a two-sided 95% interval.
constexpr double Z95 = 1.959964;
// heapsweep's clock ticks in milliseconds.
constexpr double SECONDS_PER_TICK = 1e-3;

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

// One heap's times at one size, on the clock its verdict rests on: the un-rounded cycles where
// every run that completed the size has one, else the ticks.
struct Times {
  std::vector<double> values;
  double seconds_each = SECONDS_PER_TICK;  // what a unit of `values` is in seconds
};

Times times_at(const std::vector<RunRecord>& runs, const std::string& heap, std::uint64_t size) {
  Times cycles{{}, 1e-9};
  bool every_run = true;
  for (const RunRecord& run : runs) {
    if (run.heap != heap) {
      continue;
    }
    for (std::size_t i = 0; i < run.report.lines.size(); ++i) {
      if (run.report.lines[i].block_size == size) {
        const bool has = i < run.cycle_nanoseconds.size() && run.cycle_nanoseconds[i];
        every_run = every_run && has;
        if (has) {
          cycles.values.push_back(*run.cycle_nanoseconds[i]);
        }
      }
    }
  }
  if (every_run && !cycles.values.empty()) {
    return cycles;
  }
  return {ticks_at(runs, heap, size), SECONDS_PER_TICK};
}

// What a round of runs that stop after each size costs, smallest size first: per heap, what its
// runs spend outside their cycles (start, loading, exit; the median over the runs whose cost is
// known) and the mean time of its cycles up to that size. So a size far below the largest one
// still open is seen to cost little once it alone is left. Heaps whose runs are all in cost
// nothing.
std::vector<double> round_seconds_by_size(const std::vector<std::string>& heaps,
                                          const std::vector<RunRecord>& runs,
                                          const std::vector<std::uint64_t>& sizes,
                                          const StoppingRule& rule) {
  std::vector<double> seconds(sizes.size(), 0.0);
  for (const std::string& heap : heaps) {
    if (std::find(rule.fixed_heaps.begin(), rule.fixed_heaps.end(), heap) !=
        rule.fixed_heaps.end()) {
      continue;
    }
    std::vector<double> outside;
    for (const RunRecord& run : runs) {
      if (run.heap == heap && run.cost) {
        double cycles = 0;
        for (std::size_t i = 0; i < run.report.lines.size(); ++i) {
          const bool has = i < run.cycle_nanoseconds.size() && run.cycle_nanoseconds[i];
          cycles +=
              has ? *run.cycle_nanoseconds[i] * 1e-9
                  : static_cast<double>(run.report.lines[i].ticks.value_or(0)) * SECONDS_PER_TICK;
        }
        outside.push_back(std::max(0.0, run.cost->wall_seconds - cycles));
      }
    }
    double total = outside.empty() ? 0 : median(outside);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Times times = times_at(runs, heap, sizes[i]);
      if (!times.values.empty()) {
        total += std::accumulate(times.values.begin(), times.values.end(), 0.0) /
                 static_cast<double>(times.values.size()) * times.seconds_each;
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

// One side of an interval: a heap's times at a size, and whether more rounds add to them.
struct Side {
  Times times;
  bool fixed = false;
  // Its mean's own relative half-width, squared, where the verdict gave one: its share of the
  // ratio's width, variance floor included, which the raw spread of steady ticks leaves out.
  std::optional<double> share = std::nullopt;
};

std::optional<double> share_of(const std::optional<TimeEstimate>& time) {
  if (!time || !(time->ticks > 0) || !std::isfinite(time->high)) {
    return std::nullopt;
  }
  const double half = (time->high - time->low) / 2 / time->ticks;
  return half * half;
}

// What is known of an interval at one size: its relative half-width (infinite where there is
// none yet) and whether it is what a verdict is given on.
struct Interval {
  double widest = INFINITE;
  bool judged = false;
  bool too_few_runs = false;  // no interval below FEWEST_RUNS, whatever the spread
};

// How many runs of the heaps here the interval needs to come within the precision, from the
// spread of each side's runs; infinite where no count would do. A side whose runs are all in
// keeps its share of the width, so that the rounds here can at best remove the rest.
double runs_needed(const Interval& interval, const std::vector<Side>& sides, int runs_here,
                   const StoppingRule& rule) {
  const bool shares_known =
      std::all_of(sides.begin(), sides.end(), [](const Side& side) { return side.share; });
  const bool scale_interval = std::isfinite(interval.widest) && shares_known;
  // Each side's part of the squared relative half-width: its mean's own where the verdict gave
  // one (a side whose runs are all in keeps it, floor and all), else from its runs' spread.
  double fixed_share = 0;
  double growing_share = 0;
  for (const Side& side : sides) {
    const double spread = Z95 * Z95 * relative_variance(side.times.values) /
                          static_cast<double>(std::max<std::size_t>(1, side.times.values.size()));
    if (side.fixed) {
      fixed_share += side.share.value_or(spread);
    } else {
      growing_share += scale_interval ? *side.share : spread;
    }
  }
  const double target = rule.precision * rule.precision;
  if (!std::isfinite(fixed_share) || fixed_share >= target) {
    return INFINITE;
  }
  if (scale_interval) {
    // The interval narrows as 1/sqrt(runs) in its growing share only.
    const double total = fixed_share + growing_share;
    const double fixed_part = total > 0 ? fixed_share / total : 0;
    const double wide = interval.widest * interval.widest;
    if (fixed_part >= 1 || fixed_part * wide >= target) {
      return INFINITE;
    }
    return runs_here * (1 - fixed_part) * wide / (target - fixed_part * wide);
  }
  // Without an interval yet, the ratio of means is projected from the spread of the readings,
  // which stay meaningful below a tick. No spread at all (every reading the same) projects no
  // more runs: whether that settles is the verdict's to say once it has runs enough.
  if (!std::isfinite(growing_share)) {
    return INFINITE;
  }
  return growing_share * runs_here / (target - fixed_share);
}

// One interval at one size: settled, open, or out of reach in the time left.
// `round_seconds`: what a round of runs that stop after this size costs.
PairProgress progress_of(const Interval& interval, const std::vector<Side>& sides,
                         const StoppingRule& rule, const Pace& pace, double round_seconds) {
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  int runs_here = pace.rounds;
  bool any_growing = false;
  for (const Side& side : sides) {
    fewest = std::min(fewest, side.times.values.size());
    if (!side.fixed) {
      any_growing = true;
      runs_here = std::min(runs_here, static_cast<int>(side.times.values.size()));
    }
  }
  const int runs = static_cast<int>(fewest);
  if (interval.judged && interval.widest <= rule.precision) {
    return {SizeState::SETTLED, interval.widest, runs, std::nullopt};
  }
  double needed = any_growing ? runs_needed(interval, sides, runs_here, rule) : INFINITE;
  if (interval.too_few_runs && std::isfinite(needed)) {
    needed = std::max(needed, static_cast<double>(FEWEST_RUNS));
  }
  // A projection already met without the size settling: with an interval, too hopeful (twice
  // the runs so far); without one, the verdict gives none at any count of runs.
  if (needed <= runs_here) {
    needed = std::isfinite(interval.widest) || interval.too_few_runs ? 2.0 * runs_here : INFINITE;
  }
  const double rounds_left = needed - runs_here;
  const double seconds_left = rule.max_seconds - pace.elapsed_seconds;
  const bool out_of_reach = pace.rounds >= fewest_rounds_of(rule) &&
                            (!std::isfinite(needed) || needed > rule.most_rounds ||
                             rounds_left * round_seconds > seconds_left);
  return {out_of_reach ? SizeState::OUT_OF_REACH : SizeState::OPEN, interval.widest, runs,
          std::isfinite(needed) ? std::optional<double>(needed) : std::nullopt};
}

// A heap's own mean at a size, for a heap alone: its interval relative to the mean, from the
// un-rounded cycles where every run has them, else the ticks.
Interval own_interval(const SizeSummary& summary) {
  const std::optional<TimeEstimate>& mean =
      summary.mean_nanoseconds ? summary.mean_nanoseconds : summary.mean_ticks;
  Interval interval;
  if (!mean || mean->runs < FEWEST_RUNS) {
    interval.too_few_runs = true;
    return interval;
  }
  if (mean->ticks > 0 && std::isfinite(mean->high)) {
    interval.widest = std::max(mean->high / mean->ticks - 1, 1 - mean->low / mean->ticks);
  }
  interval.judged = mean->resolved;
  return interval;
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

// Folds one interval's progress into its size's: the widest, the fewest runs, the most rounds
// needed, and the least settled state.
void fold_into(SizeProgress& progress, const PairProgress& pair) {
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

bool is_fixed(const StoppingRule& rule, const std::string& heap) {
  return std::find(rule.fixed_heaps.begin(), rule.fixed_heaps.end(), heap) !=
         rule.fixed_heaps.end();
}

// Each workload's wall time, judged as a size is: against the baseline where there is one, or
// each heap's own mean alone. Every round runs every workload, so a round costs what the last
// one did.
std::vector<SizeProgress> workload_rows(const Analysis& analysis, const std::string& baseline,
                                        const std::vector<RunRecord>& runs,
                                        const StoppingRule& rule, const Pace& pace) {
  std::vector<SizeProgress> rows;
  const auto side = [&](const std::string& heap, const std::string& workload) {
    return Side{{measure_readings(runs, heap, workload, Measure::WALL_TIME), 1},
                is_fixed(rule, heap)};
  };
  for (const std::string& workload : workloads_of(runs)) {
    SizeProgress progress{
        0, SizeState::REFUSED, 0, std::numeric_limits<int>::max(), std::nullopt, workload};
    for (const MeasureVerdict& verdict : analysis.workload_verdicts) {
      if (verdict.workload != workload || verdict.measure != Measure::WALL_TIME) {
        continue;
      }
      const SizeVerdict& judged_here = verdict.verdict;
      Interval interval;
      interval.widest = judged_here.ratio ? half_width(*judged_here.ratio) : INFINITE;
      interval.judged = is_measured(judged_here.verdict);
      interval.too_few_runs = judged_here.verdict == Verdict::TOO_FEW_RUNS;
      Side base = side(baseline, workload);
      Side other = side(verdict.heap, workload);
      base.share = share_of(judged_here.baseline_time);
      other.share = share_of(judged_here.heap_time);
      fold_into(progress, progress_of(interval, {base, other}, rule, pace, pace.seconds_per_round));
    }
    if (analysis.workload_verdicts.empty()) {
      for (const MeasureSummary& summary : analysis.workload_summaries) {
        if (summary.workload != workload || summary.measure != Measure::WALL_TIME ||
            summary.completed_runs == 0) {
          continue;
        }
        SizeSummary own;
        own.mean_nanoseconds = summary.mean;
        fold_into(progress, progress_of(own_interval(own), {side(summary.heap, workload)}, rule,
                                        pace, pace.seconds_per_round));
      }
    }
    // A workload whose every run failed has nothing to narrow.
    if (progress.state == SizeState::REFUSED) {
      progress.runs = 0;
    }
    rows.push_back(progress);
  }
  return rows;
}

}  // namespace

int fewest_rounds_of(const StoppingRule& rule) {
  return std::max(2, rule.fewest_rounds);
}

StoppingDecision decide(const std::vector<std::string>& heaps, const std::string& baseline,
                        const std::vector<RunRecord>& runs, const StoppingRule& rule,
                        const Pace& pace) {
  const Analysis analysis = analyse(heaps, baseline, runs);
  StoppingDecision decision;
  std::vector<std::uint64_t> sizes = completed_sizes(runs);
  if (rule.up_to) {
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                               [&](std::uint64_t size) { return size > *rule.up_to; }),
                sizes.end());
  }
  const std::vector<double> round_seconds = round_seconds_by_size(heaps, runs, sizes, rule);
  const auto refused = [&](const std::string& heap, std::uint64_t size) {
    const SizeSummary* summary = summary_of(analysis, heap, size);
    return summary != nullptr && summary->refused_runs > 0;
  };
  const auto side = [&](const std::string& heap, std::uint64_t size) {
    return Side{times_at(runs, heap, size), is_fixed(rule, heap)};
  };
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::uint64_t size = sizes[i];
    SizeProgress progress{size, SizeState::REFUSED, 0, std::numeric_limits<int>::max(),
                          std::nullopt};
    // Against the baseline where there is one to face, else each heap on its own.
    for (const HeapVerdict& verdict : analysis.verdicts) {
      if (refused(baseline, size) || refused(verdict.heap, size)) {
        continue;
      }
      const SizeVerdict& judged_here = verdict.by_size[i];
      Interval interval;
      interval.widest = judged_here.ratio ? half_width(*judged_here.ratio) : INFINITE;
      interval.judged = is_measured(judged_here.verdict);
      interval.too_few_runs = judged_here.verdict == Verdict::TOO_FEW_RUNS;
      Side base = side(baseline, size);
      Side other = side(verdict.heap, size);
      base.share = share_of(judged_here.baseline_time);
      other.share = share_of(judged_here.heap_time);
      fold_into(progress, progress_of(interval, {base, other}, rule, pace, round_seconds[i]));
    }
    if (analysis.verdicts.empty()) {
      for (const std::string& heap : heaps) {
        const SizeSummary* summary = summary_of(analysis, heap, size);
        if (summary == nullptr || summary->refused_runs > 0 || summary->completed_runs == 0) {
          continue;
        }
        fold_into(progress, progress_of(own_interval(*summary), {side(heap, size)}, rule, pace,
                                        round_seconds[i]));
      }
    }
    if (progress.state == SizeState::REFUSED) {
      progress.runs = 0;
    }
    decision.sizes.push_back(progress);
  }

  decision.workloads = workload_rows(analysis, baseline, runs, rule, pace);

  double fewest_more = INFINITE;
  bool any_open = false;
  for (const std::vector<SizeProgress>* rows : {&decision.sizes, &decision.workloads}) {
    for (const SizeProgress& size : *rows) {
      if (size.state == SizeState::OPEN) {
        any_open = true;
        if (size.workload.empty()) {
          decision.largest_open = size.block_size;
        }
        if (size.rounds_needed) {
          fewest_more = std::min(fewest_more, *size.rounds_needed - pace.rounds);
        }
      }
    }
  }
  const bool time_up = pace.elapsed_seconds + pace.seconds_per_round > rule.max_seconds ||
                       pace.rounds >= rule.most_rounds;
  if (time_up) {
    decision.stop = Stop::TIME_UP;
  } else if (pace.rounds < fewest_rounds_of(rule)) {
    decision.next_rounds = fewest_rounds_of(rule) - pace.rounds;
  } else if (!any_open) {
    const auto out_of_reach = [](const SizeProgress& size) {
      return size.state == SizeState::OUT_OF_REACH;
    };
    const bool short_of =
        std::any_of(decision.sizes.begin(), decision.sizes.end(), out_of_reach) ||
        std::any_of(decision.workloads.begin(), decision.workloads.end(), out_of_reach);
    decision.stop = short_of ? Stop::OUT_OF_REACH : Stop::SETTLED;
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
    for (std::vector<SizeProgress>* rows : {&decision.sizes, &decision.workloads}) {
      for (SizeProgress& size : *rows) {
        if (size.state == SizeState::OPEN) {
          size.state = SizeState::OUT_OF_REACH;
        }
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

std::string workloads_in(const StoppingDecision& decision, SizeState state) {
  std::string list;
  for (const SizeProgress& row : decision.workloads) {
    if (row.state == state) {
      list += (list.empty() ? "" : ", ") + row.workload;
    }
  }
  return list;
}
