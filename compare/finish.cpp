/*
 * Gathers a finished or interrupted comparison into one request, has the results written, and
 * derives the process's exit status. An interruption is looked for before writing and again in
 * what write_results returns, and either one ends the function before the gate is judged.
 * Otherwise failed runs and failed writes set the status first, and the gate's verdict is merged
 * in last.
 */
#include "compare/finish.h"

#include <utility>

#include "compare/exit_status.h"
#include "compare/export/results.h"
#include "compare/gate/gate.h"
#include "compare/gate/slower_findings.h"
#include "compare/messages.h"
#include "compare/run/executable.h"
#include "compare/run/interrupt.h"

std::string installed_gnuplot() {
  // The path counts just when the search reported no error; the empty string stands for "not
  // found" from here on.
  const Executable gnuplot = find_executable("gnuplot");
  return gnuplot.error.empty() ? gnuplot.path : "";
}

int finish_comparison(const Comparison& comparison, const std::vector<Heap>& heaps,
                      const std::string& baseline, MachineContext context,
                      const CompareOptions& options, const std::filesystem::path& out_dir) {
  ResultsRequest results;
  results.out_dir = out_dir;
  results.heaps = heaps;
  results.runs = comparison.runs;
  results.context = std::move(context);
  results.baseline = baseline;
  results.options = options;
  results.gnuplot = installed_gnuplot();
  results.explanation = comparison.explanation;
  results.rounds = comparison.rounds;
  // Read once, before writing, so that the mark in the results and the exit status rest on the
  // same answer. A later signal comes back through written.interrupted_by.
  const int interrupted_by = interrupting_signal();
  const std::string runs_done = std::to_string(comparison.runs.size());
  if (interrupted_by != 0) {
    results.incomplete = "interrupted by " + signal_name(interrupted_by) + " after " + runs_done +
                         " of " + std::to_string(comparison.planned_runs) + " runs";
    // The charts are not worth the wait of a user who asked to stop.
    results.charts = false;
    // Gives the reason along with the switch, so the missing charts can be explained.
    results.charts_left_out = "the comparison was interrupted";
  } else if (comparison.failed_runs > 0) {
    // A failed run is a run the figures lack: the results are marked as cut short everywhere,
    // and the exit status is 1.
    results.incomplete = std::to_string(comparison.failed_runs) + " of " +
                         std::to_string(comparison.planned_runs) + " runs failed";
  }
  const WrittenResults written = write_results(results);
  // A signal from the runs takes precedence over one that arrived during writing.
  if (const int signal_number = interrupted_by != 0 ? interrupted_by : written.interrupted_by;
      signal_number != 0) {
    say("interrupted by " + signal_name(signal_number) + ": the results of the " + runs_done +
        " completed runs are in " + out_dir.string() + ", marked incomplete (INCOMPLETE)");
    // The shell's convention for death by signal: SIGINT, number 2, gives 130.
    return 128 + signal_number;
  }
  int status = written.all_written ? 0 : EXIT_FAILED;
  if (results.gnuplot.empty()) {
    say("note: no chart is drawn: gnuplot is not installed (Debian's gnuplot-nox package)");
  }
  if (comparison.failed_runs > 0) {
    say(std::to_string(comparison.failed_runs) + " run(s) failed; see above");
    status = EXIT_FAILED;
  }
  // Judged whatever the status, so that a failed CI job still shows what the runs found.
  const int gate = judge_and_say_gate(written.analysis, written.on_commands, baseline,
                                      options.fail_if_slower_percent);
  // The wording follows the runs and writes alone; a slower heap found by the gate does not count
  // as a fault here.
  say((status == 0 ? "results in " : "results, with the faults above, in ") + out_dir.string());
  return status_with_gate(status, gate);
}
