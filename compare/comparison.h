// A comparison's runs: started in rounds, each report kept and read, until all are done, one
// must stop the comparison, or an interrupt arrives.
#ifndef HEAPSWEEP_COMPARE_COMPARISON_H
#define HEAPSWEEP_COMPARE_COMPARISON_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"
#include "compare/explain/explanation.h"
#include "compare/heaps.h"
#include "compare/options.h"

struct Comparison {
  std::vector<RunRecord> runs;
  int planned_runs = 0;
  int failed_runs = 0;
  bool stopped = false;  // a report that is not heapsweep's, a heap not in place, a lost file
  // The explaining runs', outside the measured ones.
  Explanation explanation;
  std::map<std::string, std::string> malloc_objects;  // heap -> what its runs' malloc resolved to
};

// Runs the program the options' number of times under every heap, keeping each raw report in
// OUT_DIR/reports/; the measured runs come back in the order of `heaps`, then by number.
Comparison run_comparison(const std::string& program, const std::vector<Heap>& heaps,
                          const CompareOptions& options, const std::filesystem::path& out_dir);

#endif
