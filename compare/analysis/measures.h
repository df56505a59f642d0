// What a command's runs say about each heap: its wall time and its peak memory, each judged
// against the baseline by the verdict that judges the sweep's sizes.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_MEASURES_H
#define HEAPSWEEP_COMPARE_ANALYSIS_MEASURES_H

#include <optional>
#include <string>

#include "compare/analysis/mean_time.h"
#include "compare/analysis/statistics.h"
#include "compare/analysis/verdict.h"

// What is judged of a command's run: its wall time from spawn to reap on a monotonic clock, and
// the peak resident memory of its largest process (wait4's ru_maxrss over it and its children).
enum class Measure { WALL_TIME, PEAK_MEMORY };

// One heap on one workload, one measure, over its runs that exited 0.
struct MeasureSummary {
  std::string heap;
  std::string workload;
  Measure measure = Measure::WALL_TIME;
  int completed_runs = 0;  // runs that exited 0 and count
  int failed_runs = 0;     // runs that exited non-zero, were killed or timed out
  // Over the completed runs: seconds for wall time, KiB for peak memory.
  std::optional<Spread> spread;
  std::optional<TimeEstimate> mean;  // the geometric mean with its 95% interval, in that unit
};

// One heap against the baseline on one workload and measure. `verdict.block_size` is 0; its
// ratio is baseline over heap, above 1 where the heap takes less time or memory.
struct MeasureVerdict {
  std::string heap;
  std::string workload;
  Measure measure = Measure::WALL_TIME;
  SizeVerdict verdict{0, Verdict::TOO_FEW_RUNS, std::nullopt, std::nullopt};
};

#endif
