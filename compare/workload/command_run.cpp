/*
 * Turns one planned run into a request, runs it and judges the result. The same request first
 * feeds the traced proof, where one is asked for, and then, with the launcher added, the measured
 * run. What the run printed is written to disk before its witness records are checked and before
 * its failure is described, so a run that ends badly still leaves its output to read. Every early
 * return hands back a step without a record; only a measured run that gets to the end fills one.
 */
#include "compare/workload/command_run.h"

#include <sstream>
#include <tuple>
#include <vector>

#include "compare/export/file_writer.h"
#include "compare/messages.h"
#include "compare/read/excerpt.h"
#include "compare/run/launcher/launcher_place.h"

RunRequest command_request(CommandProof& proof, const Heap& heap, const Workload& workload,
                           int timeout_seconds) {
  RunRequest request;
  request.argv = workload.argv;
  request.preload = command_preload(proof, heap);
  // Asks for the folder of this run's records, emptied for it, so a request belongs to one run and
  // is not to be kept for the next.
  request.settings = command_settings(proof, heap);
  request.timeout_seconds = timeout_seconds;
  request.output_limit = COMMAND_OUTPUT_KEPT;
  request.error_limit = COMMAND_ERRORS_KEPT;
  request.drop_output_past_limit = true;
  return request;
}

// The warm-up mark keeps the two numberings apart: warm-up 1 and run 1 of the same heap would
// otherwise name the same files.
std::filesystem::path output_stem(const std::string& workload, const std::string& heap, int number,
                                  bool warmup) {
  return std::filesystem::path("outputs") / workload /
         (heap + (warmup ? "-warmup-" : "-") + std::to_string(number));
}

std::string kept_output(const std::string& bytes, bool dropped, std::size_t limit) {
  if (!dropped) {
    return bytes;
  }
  std::string kept = bytes;
  // Output cut in the middle of a line gets a newline first, so that the notice never joins the
  // program's own text; empty output gets none.
  if (!kept.empty() && kept.back() != '\n') {
    kept += '\n';
  }
  kept += "[heapsweep-compare: cut here; only the first ";
  kept += std::to_string(limit);
  kept += " bytes are kept]\n";
  return kept;
}

// Splits at newlines, drops the empty lines at the end, then joins what is left of the last
// `lines`. With "a\nb\n\n" and `lines` 1, the split gives "a", "b" and "", the last is dropped,
// and "b" is returned.
std::string error_tail(const std::string& errors, std::size_t lines) {
  std::vector<std::string> all;
  std::size_t at = 0;
  while (at < errors.size()) {
    // The last line may lack its newline: find then gives npos, min brings it down to the size,
    // and `at` moves past the end, which stops the loop.
    const std::size_t end = std::min(errors.find('\n', at), errors.size());
    all.push_back(errors.substr(at, end - at));
    at = end + 1;
  }
  while (!all.empty() && all.back().empty()) {
    all.pop_back();
  }
  std::string tail;
  // The sizes are unsigned, so the subtraction is made only when there are more lines than asked
  // for; 3 lines with `lines` 5 start at 0.
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
    if (!tail.empty()) {
      tail += '\n';
    }
    tail += escaped(all[i]);
  }
  return tail;
}

CommandStep run_command(CommandProof& proof, const Heap& heap, const Workload& workload,
                        const PlannedRun& planned, bool prove_first, int timeout_seconds,
                        const std::filesystem::path& out_dir,
                        const std::function<void()>& before_saying) {
  const auto tell = [&](const std::string& message) {
    before_saying();
    say(message);
  };
  const std::string pair = heap.name + " on " + workload.name;
  const std::string where =
      pair + (planned.warmup ? " warm-up " : " run ") + std::to_string(planned.number);
  const RunRequest request = command_request(proof, heap, workload, timeout_seconds);
  CommandStep step;
  // The measured run goes through the launcher, so that its peak memory is the command's own;
  // the traced run below does not, for the trace must see the command as the program it runs.
  // Looked for first, so that an install without it stops before any traced run.
  static const std::string launcher = find_launcher();
  if (launcher.empty()) {
    tell(pair + ": " + launcher_missing());
    step.stop = true;
    return step;
  }
  if (prove_first) {
    const InPlace in_place = prove_in_place(proof, heap, workload, request);
    // A command that fails fails in the traced run too; the processes it started still show
    // where the heap was, and its measured runs are failed runs. Only a trace that saw no
    // process at all proves nothing.
    if (!in_place.error.empty() && in_place.processes.empty()) {
      tell(pair + ": not proved in place: " + in_place.error);
      step.stop = true;
      return step;
    }
    if (!in_place.error.empty()) {
      tell("note: " + pair + ": " + in_place.error);
    }
    if (!in_place.note.empty()) {
      tell("note: " + pair + ": " + in_place.note);
    }
    for (const std::string& line : in_place.escaped) {
      tell(pair + ": " + line);
    }
    if (!in_place.escaped.empty()) {
      tell(pair +
           ": not in place: its runs are not made, since their figures would be the "
           "command's and not " +
           heap.name + "'s; each counts as a failed run");
      step.escaped = true;
      // A warm-up has no figures to lose, so only a measured run counts as failed here.
      step.failed = !planned.warmup;
      return step;
    }
  }
  RunRequest measured = request;
  measured.launcher = launcher;
  const RunOutcome outcome = run_program(measured);
  // Returns before any file is written or record made, since a run cut off by the user says
  // nothing about the heap.
  if (outcome.interrupted_by != 0) {
    step.interrupted = true;
    return step;
  }
  const std::filesystem::path stem =
      output_stem(workload.name, heap.name, planned.number, planned.warmup);
  // The outputs are held by pointer, so that building the list does not copy up to a mebibyte of
  // text.
  for (const auto& [suffix, bytes, dropped, limit] :
       {std::tuple(".out", &outcome.standard_output, outcome.output_dropped, request.output_limit),
        std::tuple(".err", &outcome.standard_error, outcome.errors_dropped, request.error_limit)}) {
    std::filesystem::path file = out_dir / stem;
    // Appended rather than set as an extension, which would cut a heap name holding a dot: run 3
    // of "a-2.1" gives "a-2.1-3.out".
    file += suffix;
    if (const std::string error = write_new_file(file, kept_output(*bytes, dropped, limit));
        !error.empty()) {
      tell(error);
      step.stop = true;
      return step;
    }
  }
  // A command that never started had no process to leave a record; describe_failure accounts for
  // it below.
  if (outcome.started) {
    if (const std::string problem = check_command_run(proof, heap, outcome); !problem.empty()) {
      tell(where + ": " + problem);
      step.stop = true;
      return step;
    }
  }
  const std::string failure = describe_failure(outcome, timeout_seconds);
  if (!failure.empty()) {
    const std::string tail = error_tail(outcome.standard_error, FAILED_COMMAND_ERROR_LINES);
    tell(where + ": " + escaped(workload.argv.front()) + " " + failure +
         ": a failed run, left out of the figures" +
         (tail.empty() ? " (it wrote nothing to standard error)"
                       : "; the end of its standard error:"));
    std::istringstream lines(tail);
    for (std::string line; std::getline(lines, line);) {
      // Plain `say`, as the message just above has already called before_saying.
      say("  " + line);
    }
    step.failed = true;
  }
  if (!planned.warmup) {
    RunRecord record;
    record.heap = heap.name;
    record.run = planned.number;
    record.cost = RunCost{outcome.wall_seconds, outcome.usage};
    // Inside outputs/, as results.json and runs.csv name it: WORKLOAD/HEAP-N.out.
    record.report_file = stem.lexically_relative("outputs").string() + ".out";
    // Empty for a run that succeeded; a failed run is recorded too, with its reason.
    record.failure = failure;
    record.workload = workload.name;
    step.record = std::move(record);
  }
  return step;
}
