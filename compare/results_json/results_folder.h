// An earlier comparison's folder read back: its results.json for what was compared and how,
// and each run's report from its reports/, read as strictly as when it was made.
#ifndef HEAPSWEEP_COMPARE_RESULTS_JSON_RESULTS_FOLDER_H
#define HEAPSWEEP_COMPARE_RESULTS_JSON_RESULTS_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"
#include "compare/context/machine_context.h"
#include "compare/explain/explanation.h"
#include "compare/heaps.h"
#include "compare/read/saved_reports.h"
#include "compare/run/rounds_taken.h"
#include "compare/workload/workload.h"

// The most heaps a folder may name. Each costs a rebuild some 180 KB and its results.json some
// 20 KB whatever its runs, so that a few MB of heaps would take gigabytes and write a
// results.json beyond what --from reads; no comparison worth drawing has more.
inline constexpr std::size_t MOST_HEAPS = 1024;

struct EarlierComparison {
  int format_version = 0;  // the results.json's
  MachineContext context;
  std::vector<Heap> heaps;
  std::vector<RunRecord> runs;
  std::vector<SavedCopy> reports;  // every run's report, to keep in the new folder
  std::string baseline;
  int runs_per_heap = 0;
  // How its rounds went (--up-to, --precision), to be written again; under --precision a heap
  // ran as many rounds as its intervals needed, --runs being the least.
  RoundsTaken rounds;
  int warmups = 0;
  std::uint64_t seed = 0;
  int timeout_seconds = 0;
  bool complete = true;
  Explanation explanation;
  // A comparison on commands (format_version 4): its workloads, and every file of its outputs/,
  // to keep in the new folder. Empty for the sweep.
  std::vector<Workload> workloads = {};
  std::vector<SavedCopy> outputs = {};
};

// Reads DIR/results.json and the reports it names, which must lie in DIR/reports/ and be no
// symbolic links; for a comparison on commands, the outputs its runs name in DIR/outputs/. Returns
// "" or what is wrong, naming the file.
std::string read_results_folder(const std::filesystem::path& dir, EarlierComparison& earlier);

#endif
