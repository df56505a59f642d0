// results.json: everything a comparison found, for programs to read: its context, every run's
// lines and resource usage, the summary, the resource medians and the verdicts. Documented in
// the README; `format_version` changes whenever a field changes meaning or goes away.
#ifndef HEAPSWEEP_COMPARE_RESULTS_JSON_RESULTS_JSON_H
#define HEAPSWEEP_COMPARE_RESULTS_JSON_RESULTS_JSON_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/resources.h"
#include "compare/context/machine_context.h"
#include "compare/explain/explanation.h"
#include "compare/heaps.h"
#include "compare/run/rounds_taken.h"
#include "compare/workload/workload.h"

// 2 adds "explanation", "rounds", each run's "up_to" and each heap's "malloc_from"; 3 adds each
// run's "cycle_ns", and "out of reach" to the rounds' "stopped".
inline constexpr int RESULTS_FORMAT_VERSION = 3;
// A comparison on commands: 4 adds "workloads", each run's "workload" (whose figures are its
// "resources", with no report lines), "workload_summary" and "workload_verdicts". A sweep's
// results.json holds none of them and stays at RESULTS_FORMAT_VERSION.
inline constexpr int COMMANDS_RESULTS_FORMAT_VERSION = 4;
// The newest format_version --from reads.
inline constexpr int NEWEST_RESULTS_FORMAT_VERSION = COMMANDS_RESULTS_FORMAT_VERSION;
// The oldest format_version --from reads.
inline constexpr int OLDEST_RESULTS_FORMAT_VERSION = 1;

struct ResultsDocument {
  const MachineContext& context;
  const std::vector<Heap>& heaps;
  const std::vector<RunRecord>& runs;  // the measured runs
  const Analysis& analysis;
  const std::vector<HeapResources>& resources;
  int runs_per_heap = 0;
  int warmups = 0;
  std::uint64_t seed = 0;
  int timeout_seconds = 0;
  bool complete = true;  // false when the comparison was interrupted
  // The explaining runs'; none when null.
  const Explanation* explanation = nullptr;
  // --up-to, --precision: how the rounds went.
  const RoundsTaken* rounds = nullptr;
  // The commands compared in place of the sweep; none when null or empty.
  const std::vector<Workload>* workloads = nullptr;
};

// A run's "lines", "refused_block_size" and "refusal", as its report gives them: what a run's
// entry must say of the report it came from.
nlohmann::json report_json(const ParsedReport& report);

// A text of the user's that names or runs a command (a workload's name, an argument) as
// results.json carries it: as a string where it is UTF-8, else as {"hex": "ff00..."}, its bytes
// in lower-case hexadecimal, so that the command read back is the one that ran, byte for byte
// (a JSON string cannot hold other bytes).
nlohmann::json user_text_json(const std::string& text);

// Reads back what user_text_json wrote into `text`. Returns "" or what is wrong.
std::string read_user_text(const nlohmann::json& value, std::string& text);

// "wall time", "peak memory": as results.json names a measure.
const char* measure_name(Measure measure);

// The document as JSON text, ending in a line end. Text that is not UTF-8 (a command line can
// hold anything) is replaced, not refused.
std::string results_json(const ResultsDocument& document);

#endif
