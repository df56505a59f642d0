// What a comparison on commands found: each heap's wall time and peak memory per workload, and
// each heap against the baseline on both, judged by the verdict that judges the sweep's sizes.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_WORKLOAD_MEASURES_H
#define HEAPSWEEP_COMPARE_ANALYSIS_WORKLOAD_MEASURES_H

#include <string>
#include <vector>

#include "compare/analysis/measures.h"
#include "compare/analysis/statistics.h"

// The workloads that some run ran, in the order of their first run.
std::vector<std::string> workloads_of(const std::vector<RunRecord>& runs);

// Each completed run's reading of `measure` for `heap` on `workload`: seconds of wall time, or
// KiB of peak memory. Failed runs and runs whose cost is unknown give none.
std::vector<double> measure_readings(const std::vector<RunRecord>& runs, const std::string& heap,
                                     const std::string& workload, Measure measure);

// The clock a measure's readings are judged on: wall time on its logs at the permutation
// critical value, peak memory with the floor of its whole pages (mean_time.h).
Clock clock_of(Measure measure);

// Per workload (in the order of workloads_of), per heap in `heaps` order, wall time then peak
// memory; verdicts for every heap but the baseline.
struct WorkloadFigures {
  std::vector<MeasureSummary> summaries;
  std::vector<MeasureVerdict> verdicts;
};
WorkloadFigures workload_figures(const std::vector<std::string>& heaps, const std::string& baseline,
                                 const std::vector<RunRecord>& runs);

#endif
