// Everything a comparison leaves: the files in its folder and the table on standard output,
// each a pure rendering of the same analysis, each written through the one file writer.
#ifndef HEAPSWEEP_COMPARE_EXPORT_RESULTS_H
#define HEAPSWEEP_COMPARE_EXPORT_RESULTS_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"
#include "compare/context/machine_context.h"
#include "compare/heaps.h"
#include "compare/options.h"
#include "compare/run/rounds_taken.h"

struct ResultsRequest {
  std::filesystem::path out_dir;
  std::vector<Heap> heaps;
  std::vector<RunRecord> runs;  // the measured runs, warm-ups left out
  MachineContext context;
  std::string baseline;
  CompareOptions options;
  std::string gnuplot;   // the gnuplot to draw with
  bool complete = true;  // false when interrupted
  bool charts = true;    // false to leave the charts and the page out
  // How the rounds went: the sizes they stopped at, the limits, the stopping.
  RoundsTaken rounds = {};
};

// Writes runs.csv, processes.csv, summary.csv, summary.md, results.json, the charts and
// report.html, and the table to standard output. Says each failure; returns whether all went.
bool write_results(const ResultsRequest& request);

#endif
