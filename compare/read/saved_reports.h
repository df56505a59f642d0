// Reports that heapsweep wrote elsewhere (--report NAME=FILE), read instead of run.
#ifndef HEAPSWEEP_COMPARE_READ_SAVED_REPORTS_H
#define HEAPSWEEP_COMPARE_READ_SAVED_REPORTS_H

#include <string>
#include <vector>

#include "compare/analysis/statistics.h"
#include "compare/heaps.h"

// A saved report's bytes, to be kept as reports/FILE beside the local runs' reports, so that
// the folder holds the source of every figure.
struct SavedCopy {
  std::string file;
  std::string bytes;
};

// Reads the reports of every heap saved elsewhere, as strictly as a run's, into `runs`, with
// the copies to keep. Returns "" or what is wrong with the first that fails.
std::string read_saved_reports(const std::vector<Heap>& heaps, std::vector<RunRecord>& runs,
                               std::vector<SavedCopy>& copies);

#endif
