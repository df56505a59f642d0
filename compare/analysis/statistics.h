// What several runs of heapsweep say about each heap and block size.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_STATISTICS_H
#define HEAPSWEEP_COMPARE_ANALYSIS_STATISTICS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/mean_time.h"
#include "compare/read/report_parser.h"
#include "compare/run/resource_usage.h"

// What a finished run cost the system: its wall time and wait4's resource usage.
struct RunCost {
  double wall_seconds = 0;
  ResourceUsage usage;
};

// One run's report, parsed.
struct RunRecord {
  std::string heap;
  int run = 0;  // 1 to N
  ParsedReport report;
  std::optional<RunCost> cost;  // what the run cost; unknown for a report saved elsewhere
  std::string report_file;      // its report as heapsweep wrote it, inside reports/
  std::string failure;          // how the run failed ("exited with status 3"), or "" for success
  // --up-to, --precision: the largest size the run measured; `report` is cut there.
  std::optional<std::uint64_t> up_to = std::nullopt;
  // The program's own clock readings before it rounds them to ticks: each report line's cycle
  // in nanoseconds, in the order of `report.lines`; nothing for a cycle whose readings went
  // backwards or jumped. Empty where the run has none (a report saved elsewhere, a Windows
  // report, a heap that answers the clock query itself, an older results folder).
  std::vector<std::optional<double>> cycle_nanoseconds = {};
  // The workload a run of a command ran, by its name; "" for a run of heapsweep's sweep. Such a
  // run has no report: its figures are its `cost`, and `report_file` names its kept output.
  std::string workload = {};
};

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

// One heap at one block size, over all its runs.
struct SizeSummary {
  std::string heap;
  std::uint64_t block_size = 0;
  int completed_runs = 0;  // runs whose cycle at this size completed
  int timed_runs = 0;      // of those, runs whose line has a time (at least one tick)
  int refused_runs = 0;    // runs in which the heap refused this size
  // Over the completed runs; a line with the size column alone counts as 0 ticks.
  std::optional<Spread> ticks;
  // Over the timed runs only: a cycle under one tick has no throughput.
  std::optional<Spread> megabytes_per_second;
  // The heap's time here: the mean over the completed runs (0 ticks counted as 0), with its 95%
  // interval; what the table's MB/s and the verdict's ratio both come from.
  std::optional<TimeEstimate> mean_ticks;
  // The same in nanoseconds from the un-rounded cycles, where every completed run at this size
  // has one; the figures and the verdict then rest on it rather than on the ticks.
  std::optional<TimeEstimate> mean_nanoseconds = std::nullopt;
};

// The median (the mean of the middle two for an even count), minimum and maximum.
Spread spread_of(std::vector<double> values);

// Per heap, in the order of `heap_order`, and per block size, smallest first.
std::vector<SizeSummary> summarize(const std::vector<std::string>& heap_order,
                                   const std::vector<RunRecord>& runs);

#endif
