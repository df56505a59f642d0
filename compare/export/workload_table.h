// The table of a comparison on commands: one row per workload and heap, with its runs, its wall
// time and peak memory, each against the baseline with the verdict's ratio and word, and the
// CPU time its runs took; and the verdict lines beneath it.
#ifndef HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_TABLE_H
#define HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_TABLE_H

#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/statistics.h"

// The cells as plain text, the user's names unescaped: each format escapes them its own way.
struct WorkloadTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // per workload in the order given, then per heap
};

// Wall time is the geometric mean of the runs that exited 0 with its 95% interval, in s or ms
// as fits; peak memory the geometric mean in MiB; "user+sys" the median of those runs' CPU time.
// A ratio reads as its word does: "1.22x faster", "1.15x more" (memory), both above 1.
WorkloadTable workload_table(const Analysis& analysis, const std::vector<RunRecord>& runs);

// As printed on standard output and in summary.md: a Markdown table, one line per row.
std::string workload_table_text(const Analysis& analysis, const std::vector<RunRecord>& runs);

// One line per workload, heap and measure against the baseline, with the ratio and its 95%
// interval: "sort: jemalloc 1.22x faster than glibc in wall time (95% CI 1.18-1.26)".
std::vector<std::string> workload_verdict_lines(const Analysis& analysis);

// "1.23 s", "45.6 ms", "0.456 ms": three significant figures, in s from one second on.
std::string seconds_text(double seconds);

// The workloads as the analysis orders them: each once, in the order given.
std::vector<std::string> workload_names(const Analysis& analysis);

#endif
