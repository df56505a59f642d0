#include "compare/finish.h"

#include <csignal>
#include <utility>

#include "compare/exit_status.h"
#include "compare/export/file_writer.h"
#include "compare/export/results.h"
#include "compare/messages.h"
#include "compare/run/executable.h"
#include "compare/run/interrupt.h"

int export_results(const Comparison& comparison, const std::vector<Heap>& heaps,
                   const std::string& baseline, MachineContext context,
                   const CompareOptions& options, const std::filesystem::path& out_dir) {
  // The charts are not worth the wait of a user who asked to stop.
  const bool whole = interrupting_signal() == 0;
  ResultsRequest results{out_dir, heaps, comparison.runs, std::move(context), baseline, options, "",
                         whole,   whole};
  const Executable gnuplot = find_executable("gnuplot");
  results.gnuplot = gnuplot.error.empty() ? gnuplot.path : "gnuplot";
  results.rounds = comparison.rounds;
  return write_results(results) ? 0 : EXIT_FAILED;
}

int end_interrupted(const Comparison& comparison, const std::filesystem::path& out_dir) {
  const int signal_number = interrupting_signal();
  const std::string what = std::string(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
  const std::string note = "incomplete: interrupted by " + what + " after " +
                           std::to_string(comparison.runs.size()) + " of " +
                           std::to_string(comparison.planned_runs) + " runs\n";
  if (const std::string error = write_new_file(out_dir / "INCOMPLETE", note); !error.empty()) {
    say(error);
  }
  say("interrupted by " + what + ": the results of the " + std::to_string(comparison.runs.size()) +
      " completed runs are in " + out_dir.string() + ", marked incomplete (INCOMPLETE)");
  return 128 + signal_number;
}
