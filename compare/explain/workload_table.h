// The explaining runs of a comparison on commands as a table, for summary.md and the terminal:
// a row per workload and heap with what the command asked of the heap and what it cost.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_TABLE_H
#define HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_TABLE_H

#include <string>

#include "compare/explain/explanation.h"

// A Markdown table (its lines read as they are in a terminal too), or "" when no workload was
// explained.
std::string workload_explain_table(const Explanation& explanation);

#endif
