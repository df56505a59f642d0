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
#include "compare/output/progress.h"
#include "compare/run/rounds_taken.h"

struct Comparison {
  std::vector<RunRecord> runs;  // each cut at the size its run was capped at
  int planned_runs = 0;
  int failed_runs = 0;
  bool stopped = false;  // a report that is not heapsweep's, a heap not in place, a lost file
  RoundsTaken rounds;
  // The explaining runs', outside the measured ones.
  Explanation explanation;
  std::map<std::string, std::string> malloc_objects;  // heap -> what its runs' malloc resolved to
  // The progress line as the measured runs left it, and its steps taken of those planned (the
  // explaining runs' among them), for the explaining runs that follow.
  Progress progress = {};
  int steps_taken = 0;
  int steps = 0;
};

// Runs the program under every heap in rounds, keeping each raw report in OUT_DIR/reports/:
// the options' number of rounds, or under --precision as many as the intervals need. The
// measured runs come back in the order of `heaps`, then by number.
// `saved_runs`, read from reports saved elsewhere, count in the analysis that decides. The
// `explaining_runs` that follow are steps of the progress line too.
Comparison run_comparison(const std::string& program, const std::vector<Heap>& heaps,
                          const std::string& baseline, const std::vector<RunRecord>& saved_runs,
                          const CompareOptions& options, const std::filesystem::path& out_dir,
                          int explaining_runs = 0);

#endif
