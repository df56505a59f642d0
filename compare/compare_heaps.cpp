#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "compare/commands.h"
#include "compare/comparison.h"
#include "compare/exit_status.h"
#include "compare/explain/explain_run.h"
#include "compare/explain/workload_explain.h"
#include "compare/export/file_writer.h"
#include "compare/finish.h"
#include "compare/messages.h"
#include "compare/probe/heap_proof.h"
#include "compare/read/excerpt.h"
#include "compare/run/capped_report.h"
#include "compare/run/environment.h"
#include "compare/run/executable.h"
#include "compare/run/interrupt.h"
#include "compare/setup.h"

namespace {

// The explaining runs go as the measured runs went: capped alike, on the same progress line.
ExplainPlan explain_plan(const CompareOptions& options, Comparison& comparison) {
  ExplainPlan plan;
  plan.timeout_seconds = options.timeout_seconds;
  plan.up_to = options.up_to;
  plan.progress = &comparison.progress;
  plan.first_step = comparison.steps_taken + 1;
  plan.steps = comparison.steps;
  return plan;
}

// With only --report sources nothing runs here, so an option that shapes the runs would be
// taken and then shape nothing: the user would think the figures came from it.
std::string check_nothing_to_run(const CompareOptions& options) {
  static const char* const SHAPING_RUNS[] = {"--runs",      "--warmup",     "--timeout",
                                             "--seed",      "--no-explain", "--up-to",
                                             "--precision", "--max-time"};
  for (const std::string& name : options.given) {
    if (std::find(std::begin(SHAPING_RUNS), std::end(SHAPING_RUNS), name) !=
        std::end(SHAPING_RUNS)) {
      return name +
             " shapes the runs made here, and with only --report sources nothing is run: leave "
             "it out, or compare a heap here too";
    }
  }
  return "";
}

// The workloads with each program found on PATH as a shell would, and checked against the
// heaps' libraries, so that what runs is what was checked. Says what is wrong; false then.
bool find_workload_programs(std::vector<Workload>& workloads, const std::vector<Heap>& heaps) {
  for (Workload& workload : workloads) {
    const Executable program = find_executable(workload.argv.front());
    if (!program.error.empty()) {
      say("the workload " + workload.name + " cannot run " + escaped(workload.argv.front()) + ": " +
          program.error);
      return false;
    }
    if (!heaps_fit_program(program.path, heaps)) {
      return false;
    }
    workload.argv.front() = program.path;
  }
  return true;
}

// outputs/ and a folder in it for each workload, for what each run prints.
std::string make_output_folders(const std::filesystem::path& out,
                                const std::vector<Workload>& workloads) {
  std::vector<std::filesystem::path> folders = {out / "outputs"};
  for (const Workload& workload : workloads) {
    folders.push_back(out / "outputs" / workload.name);
  }
  for (const std::filesystem::path& folder : folders) {
    if (const int error_number = make_folder(folder); error_number != 0) {
      return "cannot make " + folder.string() + ": " + std::strerror(error_number);
    }
  }
  return "";
}

}  // namespace

int compare_heaps(const CompareOptions& options, const std::vector<std::string>& command_line) {
  const HeapSelection selection = select_heaps(options, library_dirs());
  for (const std::string& note : selection.notes) {
    say(note);
  }
  if (!selection.error.empty()) {
    say(selection.error);
    return EXIT_USAGE;
  }
  if (selection.heaps.empty()) {
    say("no heap to compare: none of glibc, jemalloc, tcmalloc and mimalloc is in place");
    return EXIT_USAGE;
  }
  std::vector<Heap> local;
  std::copy_if(selection.heaps.begin(), selection.heaps.end(), std::back_inserter(local),
               [](const Heap& heap) { return !is_saved(heap); });
  if (local.empty()) {
    if (const std::string error = check_nothing_to_run(options); !error.empty()) {
      say(error);
      return EXIT_USAGE;
    }
  }
  // A program named but never run changes no figure, so it is only noted.
  if (local.empty() && options.program) {
    say("note: --program is not run: with only --report sources nothing is run");
  }
  std::string program_path;
  // With commands, the runs start the programs found here, in place of heapsweep.
  CompareOptions run_options = options;
  if (!options.workloads.empty()) {
    if (!find_workload_programs(run_options.workloads, local)) {
      return EXIT_USAGE;
    }
    program_path = run_options.workloads.front().argv.front();
  } else if (!local.empty()) {
    const std::string program_name = options.program.value_or(default_program());
    const Executable program = find_executable(program_name);
    if (!program.error.empty()) {
      say("no heapsweep program at " + program_name + ": " + program.error +
          " (name one with --program PATH)");
      return EXIT_USAGE;
    }
    if (!heaps_fit_program(program.path, local)) {
      return EXIT_USAGE;
    }
    program_path = program.path;
  }
  const std::string baseline = choose_baseline(options, selection.heaps);
  if (baseline.empty()) {
    return EXIT_USAGE;
  }
  std::vector<RunRecord> saved_runs;
  std::vector<SavedCopy> saved_copies;
  if (const std::string error = read_saved_reports(selection.heaps, saved_runs, saved_copies);
      !error.empty()) {
    say(error);
    return EXIT_USAGE;
  }
  // The sources' reports are cut where the runs here end, so that the table, the verdicts and
  // the rounds of --precision cover the same sizes for every heap.
  if (options.up_to && !local.empty()) {
    for (RunRecord& run : saved_runs) {
      run.report = cut_at(run.report, *options.up_to);
      run.up_to = options.up_to;
    }
  }
  const OutFolder out = open_out_folder(options, saved_copies);
  if (!out.error.empty()) {
    return out.status;
  }
  if (!options.workloads.empty()) {
    if (const std::string error = make_output_folders(out.path, options.workloads);
        !error.empty()) {
      say(error);
      return EXIT_FAILED;
    }
  }
  if (!local.empty()) {
    say_left_out_variables();
  }
  say_what_can_be_judged(options, selection.heaps, library_dirs());

  // A command's explaining runs follow the measured ones, outside the rounds.
  const bool commands = !options.workloads.empty();
  const bool explaining =
      options.explain && !commands && !local.empty() && can_explain(program_path);
  // Steps of the same progress line after the measured runs: one explaining run per heap, on
  // commands one per heap and workload.
  int explaining_runs = explaining ? static_cast<int>(local.size()) : 0;
  if (options.explain && commands) {
    explaining_runs = static_cast<int>(local.size() * options.workloads.size());
  }
  MachineContext context = context_of(program_path, selection.heaps, run_options, command_line);
  Comparison comparison = run_comparison(program_path, selection.heaps, baseline, saved_runs,
                                         run_options, out.path, explaining_runs);
  record_malloc_objects(context.heaps, comparison.malloc_objects);
  name_the_programs_c_library(context);
  if (comparison.stopped) {
    say("stopped: the " + std::string(commands ? "outputs" : "reports") + " so far are kept in " +
        (out.path / (commands ? "outputs" : "reports")).string());
    return EXIT_FAILED;
  }
  // Where no explaining run can be made, explain_heaps says why.
  if (options.explain && !commands && !local.empty() && interrupting_signal() == 0) {
    comparison.explanation = explain_heaps(program_path, local, explain_plan(options, comparison));
  }
  // A command's explaining run: its memory calls, system calls and faults, outside the figures.
  if (options.explain && commands && !local.empty() && interrupting_signal() == 0) {
    WorkloadExplainPlan plan;
    plan.timeout_seconds = options.timeout_seconds;
    plan.progress = &comparison.progress;
    plan.first_step = comparison.steps_taken + 1;
    plan.steps = comparison.steps;
    comparison.explanation = explain_workloads(run_options.workloads, local, plan);
  }
  // Saved sources come after the local heaps, so their runs follow in the tables.
  comparison.runs.insert(comparison.runs.end(), saved_runs.begin(), saved_runs.end());
  return finish_comparison(comparison, selection.heaps, baseline, std::move(context), options,
                           out.path);
}
