// Everything a comparison leaves: the files in its folder and the table on standard output,
// each a pure rendering of the same analysis, each written through the one file writer.
#ifndef HEAPSWEEP_COMPARE_EXPORT_RESULTS_H
#define HEAPSWEEP_COMPARE_EXPORT_RESULTS_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/statistics.h"
#include "compare/context/machine_context.h"
#include "compare/explain/explanation.h"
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
  std::string gnuplot;  // the gnuplot to draw with; empty when none is installed
  // Why the comparison was cut short ("interrupted by SIGINT after 3 of 10 runs"), or "" for
  // one that made every run: written first into INCOMPLETE, then marked in every file.
  std::string incomplete;
  bool charts = true;           // false to leave the charts out, for the reason given:
  std::string charts_left_out;  // "the comparison was interrupted"
  // The explaining runs', if any.
  Explanation explanation = {};
  // How the rounds went: the sizes they stopped at, the limits, the stopping.
  RoundsTaken rounds = {};
};

struct WrittenResults {
  bool all_written = true;
  int interrupted_by = 0;  // a signal that came while the charts were drawn, which cut them short
  // The verdicts the files show, for the gate to judge; and whether they are on commands.
  Analysis analysis;
  bool on_commands = false;
};

// Writes runs.csv, processes.csv, summary.csv, the charts, summary.md, results.json, the table
// to standard output and report.html. Results cut short (interrupted, or with runs that failed)
// say so on the first line of summary.md, in a banner of report.html, above the table and in
// results.json; a chart not drawn is named in each with the reason. Says each failure; a
// missing gnuplot is a note, not a failure.
WrittenResults write_results(const ResultsRequest& request);

#endif
