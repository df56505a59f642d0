#include "compare/analysis/workload_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "compare/analysis/verdict.h"
#include "compare/analysis/verdict_line.h"

std::vector<std::string> workloads_of(const std::vector<RunRecord>& runs) {
  std::vector<std::string> names;
  for (const RunRecord& run : runs) {
    if (!run.workload.empty() &&
        std::find(names.begin(), names.end(), run.workload) == names.end()) {
      names.push_back(run.workload);
    }
  }
  return names;
}

std::vector<double> measure_readings(const std::vector<RunRecord>& runs, const std::string& heap,
                                     const std::string& workload, Measure measure) {
  std::vector<double> readings;
  for (const RunRecord& run : runs) {
    if (run.heap != heap || run.workload != workload || !run.failure.empty() || !run.cost) {
      continue;
    }
    readings.push_back(measure == Measure::WALL_TIME
                           ? run.cost->wall_seconds
                           : static_cast<double>(run.cost->usage.peak_resident_kib));
  }
  return readings;
}

Clock clock_of(Measure measure) {
  return measure == Measure::WALL_TIME ? Clock::SECONDS : Clock::KIBIBYTES;
}

namespace {

int failed_runs_of(const std::vector<RunRecord>& runs, const std::string& heap,
                   const std::string& workload) {
  return static_cast<int>(std::count_if(runs.begin(), runs.end(), [&](const RunRecord& run) {
    return run.heap == heap && run.workload == workload && !run.failure.empty();
  }));
}

// A reading of no time or no memory is no run the logs can take: a clock that did not move, or
// a process the kernel counted nothing of. Such a side has no figures rather than a wrong one.
bool all_above_zero(const std::vector<double>& readings) {
  return std::all_of(readings.begin(), readings.end(),
                     [](double v) { return v > 0 && std::isfinite(v); });
}

}  // namespace

WorkloadFigures workload_figures(const std::vector<std::string>& heaps, const std::string& baseline,
                                 const std::vector<RunRecord>& runs) {
  WorkloadFigures figures;
  for (const std::string& workload : workloads_of(runs)) {
    for (const std::string& heap : heaps) {
      for (const Measure measure : {Measure::WALL_TIME, Measure::PEAK_MEMORY}) {
        const std::vector<double> readings = measure_readings(runs, heap, workload, measure);
        MeasureSummary summary;
        summary.heap = heap;
        summary.workload = workload;
        summary.measure = measure;
        summary.completed_runs = static_cast<int>(readings.size());
        summary.failed_runs = failed_runs_of(runs, heap, workload);
        if (!readings.empty()) {
          summary.spread = spread_of(readings);
        }
        if (!readings.empty() && all_above_zero(readings)) {
          summary.mean = mean_time(readings, clock_of(measure));
        }
        figures.summaries.push_back(summary);
      }
    }
    for (const std::string& heap : heaps) {
      if (heap == baseline) {
        continue;
      }
      for (const Measure measure : {Measure::WALL_TIME, Measure::PEAK_MEMORY}) {
        std::vector<double> b = measure_readings(runs, baseline, workload, measure);
        std::vector<double> h = measure_readings(runs, heap, workload, measure);
        if (!all_above_zero(b)) {
          b.clear();
        }
        if (!all_above_zero(h)) {
          h.clear();
        }
        figures.verdicts.push_back(
            {heap, workload, measure, judge_readings(0, b, h, clock_of(measure))});
      }
    }
  }
  return figures;
}

namespace {

std::string with_places(double value, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

// "1.12x" and "95% CI 1.05-1.19": two places, or as many more as a called interval needs not to
// read as holding 1 ("1.00x, less (95% CI 1.00-1.00)" said nothing of how much less).
struct Figures {
  std::string ratio;
  std::string range;
};
Figures figures_of(double ratio, double low, double high, bool called) {
  constexpr int MOST_PLACES = 6;
  int places = 2;
  while (called && places < MOST_PLACES &&
         std::strtod(with_places(low, places).c_str(), nullptr) <= 1 &&
         std::strtod(with_places(high, places).c_str(), nullptr) >= 1) {
    ++places;
  }
  return {with_places(ratio, places) + "x",
          "95% CI " + with_places(low, places) + "-" + with_places(high, places)};
}

std::string unjudged(const SizeVerdict& verdict) {
  if (verdict.verdict == Verdict::TOO_FEW_RUNS && verdict.more_runs_needed > 0) {
    return "too few runs (about " + std::to_string(verdict.more_runs_needed) +
           " more runs each would judge it)";
  }
  return words_of(verdict.verdict);
}

bool judged(const SizeVerdict& verdict) {
  return verdict.ratio &&
         (verdict.verdict == Verdict::FASTER || verdict.verdict == Verdict::SLOWER ||
          verdict.verdict == Verdict::NO_CLEAR_DIFFERENCE);
}

// Wall time as the sweep's lines quote it: baseline over heap, inverted for "slower", so that
// the figure reads with its word: "1.12x faster (95% CI 1.05-1.19)".
std::string wall_time_clause(const SizeVerdict& verdict) {
  if (!judged(verdict)) {
    return "wall time " + unjudged(verdict);
  }
  const SpeedRatio& r = *verdict.ratio;
  if (verdict.verdict == Verdict::NO_CLEAR_DIFFERENCE) {
    const Figures f = figures_of(r.ratio, r.low, r.high, false);
    return "no clear difference in wall time (" + f.ratio + ", " + f.range + ")";
  }
  if (verdict.verdict == Verdict::FASTER) {
    const Figures f = figures_of(r.ratio, r.low, r.high, true);
    return f.ratio + " faster (" + f.range + ")";
  }
  const Figures f = figures_of(1 / r.ratio, 1 / r.high, 1 / r.low, true);
  return f.ratio + " slower (" + f.range + ")";
}

// Peak memory as a share of the baseline's, heap over baseline: "peak memory 0.93x, less (95% CI
// 0.90-0.95)", which reads the same way whichever way it goes.
std::string memory_clause(const SizeVerdict& verdict) {
  if (!judged(verdict)) {
    return "peak memory " + unjudged(verdict);
  }
  const SpeedRatio& r = *verdict.ratio;
  const bool called = verdict.verdict != Verdict::NO_CLEAR_DIFFERENCE;
  const Figures f = figures_of(1 / r.ratio, 1 / r.high, 1 / r.low, called);
  if (!called) {
    return "no clear difference in peak memory (" + f.ratio + ", " + f.range + ")";
  }
  return "peak memory " + f.ratio + ", " + (verdict.verdict == Verdict::FASTER ? "less" : "more") +
         " (" + f.range + ")";
}

}  // namespace

std::string workload_verdict_line(const MeasureVerdict& wall_time,
                                  const MeasureVerdict& peak_memory) {
  return wall_time.heap + " on " + wall_time.workload + ": " + wall_time_clause(wall_time.verdict) +
         ", " + memory_clause(peak_memory.verdict);
}
