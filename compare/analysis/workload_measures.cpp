/*
 * Turns a flat list of command runs into summaries per heap and verdicts against the baseline,
 * workload by workload. measure_readings filters the completed runs for one heap, workload and
 * measure; workload_figures summarises them, then filters again to hand each pair of sides to
 * judge_readings. A side without usable readings goes in empty and comes back as too few runs
 * instead of throwing.
 */
#include "compare/analysis/workload_measures.h"

#include <algorithm>
#include <cmath>

#include "compare/analysis/verdict.h"

std::vector<std::string> workloads_of(const std::vector<RunRecord>& runs) {
  std::vector<std::string> names;
  for (const RunRecord& run : runs) {
    // Failed runs count here too, so a workload that no heap completed still gets its rows.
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
    // A run with neither failure nor cost is in neither count: of 10 runs with 2 failed and 1
    // lacking its cost, 7 are completed and 2 failed.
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
  // True for an empty list, so a caller that needs a reading must check for one itself. NaN fails
  // the first comparison.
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
        // The spread above is kept even when a reading is 0; the mean is left out, since both
        // clocks used here work on logarithms.
        if (!readings.empty() && all_above_zero(readings)) {
          summary.mean = mean_time(readings, clock_of(measure));
        }
        figures.summaries.push_back(summary);
      }
    }
    // Three heaps with the baseline among them, over two workloads, give 12 summaries and 8
    // verdicts.
    for (const std::string& heap : heaps) {
      if (heap == baseline) {
        continue;
      }
      for (const Measure measure : {Measure::WALL_TIME, Measure::PEAK_MEMORY}) {
        std::vector<double> b = measure_readings(runs, baseline, workload, measure);
        std::vector<double> h = measure_readings(runs, heap, workload, measure);
        // One bad reading empties the whole side: 1.2, 0 and 1.3 leave nothing. An infinite one
        // would otherwise make judge_readings throw and lose every figure.
        if (!all_above_zero(b)) {
          b.clear();
        }
        if (!all_above_zero(h)) {
          h.clear();
        }
        // A command has no block size, so 0 fills that field.
        figures.verdicts.push_back(
            {heap, workload, measure, judge_readings(0, b, h, clock_of(measure))});
      }
    }
  }
  return figures;
}
