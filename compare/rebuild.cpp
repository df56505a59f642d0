#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "compare/commands.h"
#include "compare/exit_status.h"
#include "compare/export/file_writer.h"
#include "compare/export/results.h"
#include "compare/export/user_text.h"
#include "compare/finish.h"
#include "compare/gate/gate.h"
#include "compare/gate/slower_findings.h"
#include "compare/messages.h"
#include "compare/results_json/results_folder.h"
#include "compare/run/interrupt.h"
#include "compare/setup.h"

namespace {

// Whether `path` is `folder` or lies within it, after following the links both pass through.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code failed;
  // Made absolute first: a relative path none of whose parts exists would stay relative.
  const std::filesystem::path whole =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path), failed);
  const std::filesystem::path root =
      std::filesystem::weakly_canonical(std::filesystem::absolute(folder), failed);
  if (failed) {
    return false;  // the folder could not be read: the rebuild has said so already
  }
  const auto [end, ignored] = std::mismatch(root.begin(), root.end(), whole.begin(), whole.end());
  return end == root.end();
}

// Why the earlier comparison was marked incomplete, from what its folder holds: the runs each
// heap lacks (a failed run is left out, as is one an interruption left undone), or none. A
// workload's name and a failure (a command's standard error) are the user's text, which goes
// to the terminal: each control character in them is shown, not sent.
std::string why_incomplete(const EarlierComparison& earlier) {
  const int expected = earlier.rounds.precision_percent && earlier.rounds.rounds > 0
                           ? earlier.rounds.rounds
                           : earlier.runs_per_heap;
  std::string missing;
  // The sweep's runs count per heap, a command's per heap and workload.
  std::vector<std::string> workloads;
  for (const Workload& workload : earlier.workloads) {
    workloads.push_back(workload.name);
  }
  if (workloads.empty()) {
    workloads.emplace_back();
  }
  for (const Heap& heap : earlier.heaps) {
    for (const std::string& workload : workloads) {
      if (is_saved(heap)) {
        continue;
      }
      const auto kept = std::count_if(
          earlier.runs.begin(), earlier.runs.end(),
          [&](const RunRecord& run) { return run.heap == heap.name && run.workload == workload; });
      if (kept < expected) {
        missing += (missing.empty() ? "" : ", ") + heap.name + " has " + std::to_string(kept) +
                   " of its " + std::to_string(expected) + " runs" +
                   (workload.empty() ? "" : " on " + visible_text(workload));
      }
    }
  }
  if (!missing.empty()) {
    missing += " (left out as failed, or left undone by an interruption)";
  }
  for (const RunRecord& run : earlier.runs) {
    if (!run.failure.empty()) {
      missing += (missing.empty() ? "" : ", ") +
                 ("run " + std::to_string(run.run) + " of " + run.heap +
                  (run.workload.empty() ? "" : " on " + visible_text(run.workload)) +
                  " failed: " + visible_text(run.failure));
    }
  }
  if (missing.empty()) {
    return "it was marked incomplete with every run in place: its files were cut short";
  }
  return missing;
}

// The earlier runs' outputs, each as it was, in the new folder's outputs/. Returns "" or what
// failed.
std::string keep_outputs(const std::filesystem::path& out, const std::vector<SavedCopy>& outputs) {
  if (outputs.empty()) {
    return "";
  }
  const std::filesystem::path folder = out / "outputs";
  if (const int error_number = make_folder(folder); error_number != 0 && error_number != EEXIST) {
    return "cannot make the folder " + folder.string() + ": " + std::strerror(error_number);
  }
  for (const SavedCopy& output : outputs) {
    // A workload's outputs have a folder of their own.
    if (const std::size_t slash = output.file.find('/'); slash != std::string::npos) {
      const std::filesystem::path inner = folder / output.file.substr(0, slash);
      if (const int error_number = make_folder(inner);
          error_number != 0 && error_number != EEXIST) {
        return "cannot make the folder " + inner.string() + ": " + std::strerror(error_number);
      }
    }
    if (std::string error = write_new_file(folder / output.file, output.bytes); !error.empty()) {
      return error;
    }
  }
  return "";
}

}  // namespace

int rebuild_from_folder(const CompareOptions& options) {
  EarlierComparison earlier;
  if (const std::string error = read_results_folder(*options.from_dir, earlier); !error.empty()) {
    say(error);
    return EXIT_USAGE;
  }
  CompareOptions settings = options;
  settings.runs = earlier.runs_per_heap;
  settings.warmups = earlier.warmups;
  settings.seed = earlier.seed;
  settings.timeout_seconds = earlier.timeout_seconds;
  settings.workloads = earlier.workloads;
  if (!options.baseline) {
    settings.baseline = earlier.baseline;
  }
  const std::string baseline = choose_baseline(settings, earlier.heaps);
  if (baseline.empty()) {
    return EXIT_USAGE;
  }
  if (const std::string new_folder = options.out_dir.value_or(default_out_name());
      inside(new_folder, *options.from_dir)) {
    say("the new folder " + new_folder + " would lie inside --from " + *options.from_dir +
        ", which is left as it was: name one elsewhere with --out");
    return EXIT_USAGE;
  }
  if (const int signal_number = interrupting_signal(); signal_number != 0) {
    say("interrupted by " + signal_name(signal_number) + " before anything was written");
    return 128 + signal_number;
  }
  // Only now, with the earlier folder read whole and every check passed, is anything written.
  const OutFolder out = open_out_folder(options, earlier.reports);
  if (!out.error.empty()) {
    return out.status;
  }
  if (const std::string error = keep_outputs(out.path, earlier.outputs); !error.empty()) {
    say(error);
    return EXIT_FAILED;
  }
  ResultsRequest results;
  results.out_dir = out.path;
  results.heaps = earlier.heaps;
  results.runs = earlier.runs;
  results.context = earlier.context;
  results.baseline = baseline;
  results.options = settings;
  results.gnuplot = installed_gnuplot();
  results.explanation = earlier.explanation;
  results.rounds = earlier.rounds;
  if (!earlier.complete) {
    results.incomplete = "rebuilt from " + *options.from_dir +
                         ", whose comparison is incomplete (" + why_incomplete(earlier) + ")";
  }
  const WrittenResults written = write_results(results);
  if (written.interrupted_by != 0) {
    say("interrupted by " + signal_name(written.interrupted_by) + ": the rebuilt results are in " +
        out.path.string() + ", marked incomplete (INCOMPLETE)");
    return 128 + written.interrupted_by;
  }
  // The gate judges the rebuilt verdicts, whatever the status they end with.
  const int gate = judge_and_say_gate(written.analysis, written.on_commands, baseline,
                                      options.fail_if_slower_percent);
  if (!written.all_written) {
    say("results, with the faults above, of " + *options.from_dir + " rebuilt in " +
        out.path.string());
    return EXIT_FAILED;
  }
  const bool failed_runs = std::any_of(earlier.runs.begin(), earlier.runs.end(),
                                       [](const RunRecord& run) { return !run.failure.empty(); });
  if (!earlier.complete || failed_runs) {
    say("results of " + *options.from_dir + " rebuilt in " + out.path.string() +
        ", marked incomplete as the comparison was (" +
        (earlier.complete ? "some of its runs failed" : why_incomplete(earlier)) + ")");
    return EXIT_REBUILT_INCOMPLETE;
  }
  say("results of " + *options.from_dir + " rebuilt in " + out.path.string());
  return status_with_gate(0, gate);
}
