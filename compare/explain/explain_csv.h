// explain.csv: a row per heap and block size with what that size's cycle cost the system in
// the heap's explaining run.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_CSV_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_CSV_H

#include <string>

#include "compare/explain/explanation.h"

std::string explain_csv(const Explanation& explanation);

#endif
