#include "compare/comparison.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "compare/export/file_writer.h"
#include "compare/messages.h"
#include "compare/output/progress.h"
#include "compare/probe/heap_proof.h"
#include "compare/read/excerpt.h"
#include "compare/read/report_file.h"
#include "compare/read/report_parser.h"
#include "compare/run/interrupt.h"
#include "compare/run/runner.h"
#include "compare/run/schedule.h"

namespace {

// Lines of a run's standard error shown; the rest are counted.
constexpr std::size_t MOST_ERROR_LINES = 20;

// The run's standard error, escaped line by line, so that its own messages are seen. Only the
// runner's first `kept` bytes are there: past them the lines are not counted, and that is said.
void relay_errors(const std::string& where, const std::string& errors, std::size_t kept) {
  std::istringstream lines(errors);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    if (count < MOST_ERROR_LINES) {
      say(where + ": heapsweep said: " + escaped(line));
    }
  }
  const bool cut = errors.size() >= kept;
  if (count > MOST_ERROR_LINES) {
    say(where + ": and " + std::to_string(count - MOST_ERROR_LINES) + " more lines" +
        (cut ? " in the first " + std::to_string(kept) + " bytes, and more that were not kept"
             : ""));
  } else if (cut) {
    say(where + ": and more after the first " + std::to_string(kept) + " bytes, not kept");
  }
}

// "glibc run 3" or "glibc warm-up 1".
std::string run_name(const Heap& heap, const PlannedRun& planned) {
  return heap.name + (planned.warmup ? " warm-up " : " run ") + std::to_string(planned.number);
}

// reports/glibc-3.txt or reports/glibc-warmup-1.txt.
std::string report_name(const Heap& heap, const PlannedRun& planned) {
  return heap.name + (planned.warmup ? "-warmup-" : "-") + std::to_string(planned.number) + ".txt";
}

// Reads one run's outcome; returns its report, or nothing when the comparison must stop.
std::optional<ParsedReport> read_run(const Heap& heap, const std::string& where,
                                     const RunOutcome& outcome, int timeout_seconds,
                                     Comparison& comparison, HeapProof& proof) {
  relay_errors(where, outcome.standard_error, RunRequest{}.error_limit);
  if (!heap.library.empty() &&
      outcome.standard_error.find("from LD_PRELOAD cannot be preloaded") != std::string::npos) {
    say(where + ": the loader did not preload " + heap.library +
        ", so the run measured another heap");
    return std::nullopt;
  }
  if (const std::string unproven = check_heap_proof(proof, heap, outcome); !unproven.empty()) {
    say(where + ": " + unproven);
    return std::nullopt;
  }
  ParsedReport report = parse_report(outcome.standard_output);
  if (const std::string failure = describe_failure(outcome, timeout_seconds); !failure.empty()) {
    // A run that died mid-line keeps its complete lines; the comparison goes on.
    say(where + ": heapsweep " + failure + " after " + std::to_string(report.lines.size()) +
        " complete lines");
    ++comparison.failed_runs;
    if (outcome.output_overflowed) {
      report.problems.emplace_back("not a report: more output than heapsweep ever prints");
    }
  } else if (report.problems.empty()) {
    if (std::string missing = missing_end(report); !missing.empty()) {
      report.problems.push_back(std::move(missing));
    }
  }
  for (const std::string& problem : report.problems) {
    say(where + ": " + problem);
  }
  if (!report.problems.empty()) {
    return std::nullopt;
  }
  return report;
}

// The measured runs in the order of the heaps, then by number, as the tables list them.
void sort_by_heap(std::vector<RunRecord>& runs, const std::vector<Heap>& heaps) {
  const auto position = [&](const RunRecord& run) {
    return std::find_if(heaps.begin(), heaps.end(),
                        [&](const Heap& heap) { return heap.name == run.heap; }) -
           heaps.begin();
  };
  std::stable_sort(runs.begin(), runs.end(), [&](const RunRecord& a, const RunRecord& b) {
    return std::pair(position(a), a.run) < std::pair(position(b), b.run);
  });
}

}  // namespace

Comparison run_comparison(const std::string& program, const std::vector<Heap>& heaps,
                          const CompareOptions& options, const std::filesystem::path& out_dir) {
  Comparison comparison;
  // Only the heaps of this machine run; saved reports were read before.
  std::vector<const Heap*> local;
  for (const Heap& heap : heaps) {
    if (!is_saved(heap)) {
      local.push_back(&heap);
    }
  }
  if (local.empty()) {
    return comparison;
  }
  HeapProof proof = start_heap_proof(program);
  if (!proof.error.empty()) {
    say(proof.error);
    comparison.stopped = true;
    return comparison;
  }
  comparison.planned_runs = static_cast<int>(local.size()) * options.runs;
  const std::vector<PlannedRun> plan =
      plan_runs(local.size(), options.runs, options.warmups, options.seed);
  say("runs in rounds, the heaps shuffled in each with --seed " + std::to_string(options.seed));
  Progress progress = start_progress(stderr);
  show_progress_on(&progress);
  int done = 0;
  for (const PlannedRun& planned : plan) {
    if (interrupting_signal() != 0) {
      break;
    }
    const Heap& heap = *local[planned.heap];
    const std::string where = run_name(heap, planned);
    show_run(progress, {++done, static_cast<int>(plan.size()), heap.name, planned.number,
                        planned.warmup ? options.warmups : options.runs, planned.warmup});
    RunRequest request;
    request.argv = {program};
    request.preload = proof_preload(proof, heap);
    request.settings = proof_settings(proof, heap);
    request.timeout_seconds = options.timeout_seconds;
    const RunOutcome outcome = run_program(request);
    if (outcome.interrupted_by != 0) {
      break;
    }
    const std::string report_file = report_name(heap, planned);
    if (const std::string error =
            write_new_file(out_dir / "reports" / report_file, outcome.standard_output);
        !error.empty()) {
      say(error);
      comparison.stopped = true;
      break;
    }
    std::optional<ParsedReport> report =
        read_run(heap, where, outcome, options.timeout_seconds, comparison, proof);
    if (!report) {
      comparison.stopped = true;
      break;
    }
    if (!planned.warmup) {
      comparison.runs.push_back({heap.name, planned.number, std::move(*report),
                                 RunCost{outcome.wall_seconds, outcome.usage}, report_file,
                                 describe_failure(outcome, options.timeout_seconds)});
    }
  }
  clear_progress(progress);
  show_progress_on(nullptr);
  end_heap_proof(proof);
  comparison.malloc_objects = proof.objects;
  sort_by_heap(comparison.runs, heaps);
  return comparison;
}
