// explain.csv: a row per heap and block size with what that size's cycle cost the system in
// the heap's explaining run; in a comparison on commands, a row per workload and heap with what
// the whole command cost.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_CSV_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_CSV_H

#include <string>

#include "compare/explain/explanation.h"

std::string explain_csv(const Explanation& explanation);

#endif
