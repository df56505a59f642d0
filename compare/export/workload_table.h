// The table of a comparison on commands: one row per workload and heap, with its wall time and
// peak memory, each with its interval and its verdict against the baseline.
#ifndef HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_TABLE_H
#define HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_TABLE_H

#include <string>

#include "compare/analysis/analyse.h"

// As printed on standard output and in summary.md: a Markdown table, one line per row.
std::string workload_table_text(const Analysis& analysis);

#endif
