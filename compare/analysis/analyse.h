// What a comparison found: each heap's figures by block size, and each heap's verdict against
// the baseline, from the runs that count (warm-up runs left out by the caller).
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_ANALYSE_H
#define HEAPSWEEP_COMPARE_ANALYSIS_ANALYSE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/measures.h"
#include "compare/analysis/statistics.h"
#include "compare/analysis/verdict.h"
#include "compare/analysis/verdict_line.h"

// One heap against the baseline, size by size, and the line a reader can quote.
struct HeapVerdict {
  std::string heap;
  std::vector<SizeVerdict> by_size;  // smallest size first
  std::string line;
};

struct Analysis {
  std::vector<std::string> heaps;  // in the order of the command line; the baseline among them
  std::string baseline;
  std::vector<SizeSummary> summaries;  // per heap in `heaps` order, then per size
  std::vector<HeapVerdict> verdicts;   // every heap but the baseline, in `heaps` order
  // A comparison on commands: per workload in the order given, then per heap in `heaps` order,
  // wall time then peak memory. Empty for the sweep.
  std::vector<MeasureSummary> workload_summaries = {};
  std::vector<MeasureVerdict> workload_verdicts = {};  // every heap but the baseline
};

// Each run's time at `block_size` for `heap`, in ticks; a cycle under one tick counts as 0.
// Runs in which the size was refused or not reached give no time.
std::vector<double> ticks_at(const std::vector<RunRecord>& runs, const std::string& heap,
                             std::uint64_t block_size);

// Each run's un-rounded cycle time at `block_size` for `heap`, in nanoseconds, where every run
// that completed the size has one; nothing where some run has none (its readings went backwards
// or jumped, the run kept none at all, or one reads 0 ns). Empty where no run completed the size.
std::optional<std::vector<double>> cycles_at(const std::vector<RunRecord>& runs,
                                             const std::string& heap, std::uint64_t block_size);

// Whether `heap` has runs and in every one of them the heap refused `block_size` or a smaller
// size: then no run of it can time the size. A run that ended otherwise says nothing of it.
bool refused_in_every_run(const std::vector<RunRecord>& runs, const std::string& heap,
                          std::uint64_t block_size);

// Every block size that some run of some heap completed, smallest first.
std::vector<std::uint64_t> completed_sizes(const std::vector<RunRecord>& runs);

// Each heap against the baseline at every size some run completed: on the cycle times where
// both heaps have them at that size for every run, on the ticks otherwise.
Analysis analyse(const std::vector<std::string>& heaps, const std::string& baseline,
                 const std::vector<RunRecord>& runs);

#endif
