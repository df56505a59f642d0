// Reading the counting library's file after a command's explaining run.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_COUNTS_H
#define HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_COUNTS_H

#include <string>

#include "compare/explain/workload_explanation.h"

struct CountReading {
  HeapCalls calls;              // summed over every claimed slot
  int counted_processes = 0;    // slots claimed and filled
  int uncounted_processes = 0;  // claims past the file's slots
  std::string error;            // the file is not one the companion made, or ""
};

// The file's contents as the companion made them (HEAPSWEEP_COUNT_FILE_BYTES, its header) and
// the processes of the run filled them.
CountReading read_counts(const std::string& bytes);

// An empty file of counts, as the companion makes it before the run.
std::string empty_counts();

#endif
