#include "compare/comparison.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "compare/analysis/stopping.h"
#include "compare/analysis/verdict_line.h"
#include "compare/export/file_writer.h"
#include "compare/messages.h"
#include "compare/output/progress.h"
#include "compare/output/repeated_errors.h"
#include "compare/probe/heap_proof.h"
#include "compare/read/excerpt.h"
#include "compare/read/report_file.h"
#include "compare/read/report_parser.h"
#include "compare/run/capped_report.h"
#include "compare/run/interrupt.h"
#include "compare/run/runner.h"
#include "compare/run/schedule.h"
#include "compare/workload/command_run.h"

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

// A run's report and the program's own cycle times behind it.
struct ReadRun {
  ParsedReport report;
  std::vector<std::optional<double>> cycle_nanoseconds;
};

// Reads one run's outcome; returns its report, or nothing when the comparison must stop.
std::optional<ReadRun> read_run(const Heap& heap, const std::string& where,
                                const RunOutcome& outcome, int timeout_seconds,
                                Comparison& comparison, HeapProof& proof) {
  ParsedReport report = parse_report(outcome.standard_output);
  const std::string failure = describe_failure(outcome, timeout_seconds);
  RunProof proven = check_heap_proof(proof, heap, outcome, report, failure.empty());
  if (!heap.library.empty() &&
      outcome.standard_error.find("from LD_PRELOAD cannot be preloaded") != std::string::npos) {
    say(where + ": the loader did not preload " + heap.library +
        ", so the run measured another heap");
    return std::nullopt;
  }
  if (!proven.problem.empty()) {
    say(where + ": " + proven.problem);
    return std::nullopt;
  }
  if (!proven.note.empty()) {
    say(where + ": " + proven.note);
  }
  if (!failure.empty()) {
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
  return ReadRun{std::move(report), std::move(proven.cycle_nanoseconds)};
}

// The measured runs in the order of the heaps, then of the workloads as given, then by number,
// as the tables list them.
void sort_by_heap(std::vector<RunRecord>& runs, const std::vector<Heap>& heaps,
                  const std::vector<Workload>& workloads) {
  const auto position = [&](const RunRecord& run) {
    return std::find_if(heaps.begin(), heaps.end(),
                        [&](const Heap& heap) { return heap.name == run.heap; }) -
           heaps.begin();
  };
  const auto workload_position = [&](const RunRecord& run) {
    return std::find_if(workloads.begin(), workloads.end(),
                        [&](const Workload& workload) { return workload.name == run.workload; }) -
           workloads.begin();
  };
  std::stable_sort(runs.begin(), runs.end(), [&](const RunRecord& a, const RunRecord& b) {
    return std::tuple(position(a), workload_position(a), a.run) <
           std::tuple(position(b), workload_position(b), b.run);
  });
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the rounds share: the program, the heaps that run here, where the reports go and the
// order.
struct Rounds {
  const std::string& program;
  std::vector<const Heap*> heaps;
  const CompareOptions& options;
  const std::filesystem::path& out_dir;
  HeapProof* proof;  // each run's answer to which heap served it; none for commands
  Schedule schedule;
  Progress progress;
  int step = 0;
  int steps = 0;               // 0 under --precision, where the count is not known ahead
  std::string open_text = {};  // the sizes still open, for the progress line
  bool show_next = true;       // on a pipe under --precision, the first run of each batch shows
  RepeatedErrors errors = {};  // each heap's messages, relayed the first time only
  // A comparison on commands: the witness of each process they start, and the pairs of heap
  // and workload (indices) proven in place by a traced run already.
  CommandProof* command_proof = nullptr;
  std::set<std::pair<std::size_t, std::size_t>> proven = {};
  std::set<std::pair<std::size_t, std::size_t>> escaped = {};  // not in place: not run
};

// A run of `heap` that measures up to `up_to`, its heap and the probe preloaded: the probe
// ends its sweep after `up_to`.
RunRequest request_for(Rounds& rounds, const Heap& heap, std::optional<std::uint64_t> up_to) {
  RunRequest request;
  request.argv = {rounds.program};
  request.preload = proof_preload(*rounds.proof, heap);
  request.settings = proof_settings(*rounds.proof, heap, up_to.value_or(LARGEST_BLOCK_SIZE));
  request.timeout_seconds = rounds.options.timeout_seconds;
  return request;
}

// One run of a command (command_run.h); returns false when the comparison must end.
bool run_command_step(Rounds& rounds, const PlannedRun& planned, Comparison& comparison) {
  const Workload& workload = rounds.options.workloads[*planned.workload];
  const std::pair<std::size_t, std::size_t> pair{planned.heap, *planned.workload};
  if (rounds.escaped.contains(pair)) {
    comparison.failed_runs += planned.warmup ? 0 : 1;
    return true;
  }
  const bool first = rounds.proven.insert(pair).second;
  CommandStep step = run_command(*rounds.command_proof, *rounds.heaps[planned.heap], workload,
                                 planned, first, rounds.options.timeout_seconds, rounds.out_dir,
                                 [&rounds] { clear_progress(rounds.progress); });
  comparison.failed_runs += step.failed ? 1 : 0;
  if (step.escaped) {
    rounds.escaped.insert(pair);
  }
  comparison.stopped = comparison.stopped || step.stop;
  if (step.record) {
    comparison.runs.push_back(std::move(*step.record));
  }
  return !step.stop && !step.interrupted;
}

// Runs one round; returns false when the comparison must end (stopped or interrupted).
bool run_round(Rounds& rounds, const std::vector<PlannedRun>& round, Comparison& comparison) {
  const CompareOptions& options = rounds.options;
  for (const PlannedRun& planned : round) {
    if (interrupting_signal() != 0) {
      return false;
    }
    const Heap& heap = *rounds.heaps[planned.heap];
    const std::string where = run_name(heap, planned);
    ++rounds.step;
    // Under --precision a pipe gets a line per batch of rounds, not per run: they may be
    // thousands.
    if (rounds.steps != 0 || rounds.progress.live || rounds.show_next) {
      rounds.show_next = false;
      show_run(rounds.progress,
               {rounds.step, rounds.steps,
                planned.workload ? heap.name + "/" + options.workloads[*planned.workload].name
                                 : heap.name,
                planned.number, planned.warmup ? options.warmups : options.runs, planned.warmup,
                rounds.open_text});
    }
    if (planned.workload) {
      if (!run_command_step(rounds, planned, comparison)) {
        return false;
      }
      continue;
    }
    const RunOutcome outcome = run_program(request_for(rounds, heap, planned.up_to));
    if (outcome.interrupted_by != 0) {
      return false;
    }
    const std::string report_file = report_name(heap, planned);
    if (const std::string error =
            write_new_file(rounds.out_dir / "reports" / report_file, outcome.standard_output);
        !error.empty()) {
      say(error);
      comparison.stopped = true;
      return false;
    }
    if (rounds.errors.first_time(heap.name, planned.number, planned.warmup,
                                 outcome.standard_error)) {
      relay_errors(where, outcome.standard_error, RunRequest{}.error_limit);
    }
    if (const std::string short_of =
            planned.up_to ? ended_short_of(parse_report(outcome.standard_output), *planned.up_to,
                                           describe_failure(outcome, options.timeout_seconds))
                          : "";
        !short_of.empty()) {
      // Nothing but a fault ends a capped run early: none of it counts. Its answer is read
      // only to clear the proof's folder.
      check_heap_proof(*rounds.proof, heap, outcome, {}, false);
      say(where + ": " + short_of + ": a failed run, left out of the figures");
      ++comparison.failed_runs;
      continue;
    }
    std::optional<ReadRun> read =
        read_run(heap, where, outcome, options.timeout_seconds, comparison, *rounds.proof);
    if (!read) {
      comparison.stopped = true;
      return false;
    }
    ParsedReport* report = &read->report;
    if (planned.up_to) {
      *report = cut_at(*report, *planned.up_to);
      if (read->cycle_nanoseconds.size() > report->lines.size()) {
        read->cycle_nanoseconds.resize(report->lines.size());
      }
    }
    if (!planned.warmup) {
      comparison.runs.push_back({heap.name, planned.number, std::move(*report),
                                 RunCost{outcome.wall_seconds, outcome.usage}, report_file,
                                 describe_failure(outcome, options.timeout_seconds), planned.up_to,
                                 std::move(read->cycle_nanoseconds)});
    }
  }
  return true;
}

std::vector<std::string> names_of(const std::vector<Heap>& heaps) {
  std::vector<std::string> names;
  names.reserve(heaps.size());
  for (const Heap& heap : heaps) {
    names.push_back(heap.name);
  }
  return names;
}

// The sizes in `state`, and the workloads whose wall time is: "256 KiB to 4 MiB (5 sizes)",
// "the wall time of sort, jq".
std::string rows_in(const StoppingDecision& decision, SizeState state) {
  std::string sizes = sizes_in(decision, state);
  const std::string workloads = workloads_in(decision, state);
  if (workloads.empty()) {
    return sizes;
  }
  return (sizes.empty() ? "" : sizes + "; ") + "the wall time of " + workloads;
}

// "open: 256 KiB to 4 MiB (5 sizes)" for the progress line.
std::string open_text(const StoppingDecision& decision) {
  const std::string open = rows_in(decision, SizeState::OPEN);
  return open.empty() ? "" : "open: " + open;
}

// Says where the sizes stood when the rounds of --precision ended.
void say_where_sizes_stand(const StoppingDecision& decision, const CompareOptions& options,
                           const StoppingRule& rule, int rounds, double seconds) {
  char precision[32];
  std::snprintf(precision, sizeof precision, "+-%g%%", *options.precision_percent);
  const std::string after = " after " + std::to_string(rounds) + " rounds in " +
                            std::to_string(std::lround(seconds)) + " s";
  const std::string settled = rows_in(decision, SizeState::SETTLED);
  const std::string short_of = rows_in(decision, SizeState::OUT_OF_REACH);
  const bool commands = !decision.workloads.empty();
  if (decision.stop == Stop::TIME_UP) {
    say("the time of --max-time is up" + after);
  } else if (decision.stop == Stop::OUT_OF_REACH) {
    // A size with no projection is one no count of runs here narrows: runs of reports saved
    // elsewhere, all in already, keep its interval wide, or its readings give no interval at
    // any count.
    bool projected = false;
    bool beyond_any = false;
    for (const std::vector<SizeProgress>* rows : {&decision.sizes, &decision.workloads}) {
      for (const SizeProgress& size : *rows) {
        if (size.state == SizeState::OUT_OF_REACH) {
          (size.rounds_needed ? projected : beyond_any) = true;
        }
      }
    }
    const std::string more_rounds =
        "would need more rounds than the time left allows, or more than " +
        std::to_string(rule.most_rounds);
    const std::string no_rounds =
        "cannot get there with more runs here: reports saved elsewhere, whose runs are all in, "
        "hold their intervals wide, or their readings give no interval at any count";
    say("stopped" + after +
        (commands ? ": the wall times not within " : ": the sizes not within ") + precision + " " +
        (projected && beyond_any ? more_rounds + ", or " + no_rounds
         : projected             ? more_rounds
                                 : no_rounds));
  } else if (settled.empty()) {
    say("stopped" + after +
        (commands ? ": no wall time could be judged" : ": no size could be judged"));
  } else if (commands) {
    const bool failed = !workloads_in(decision, SizeState::REFUSED).empty();
    say(std::string(failed ? "every wall time with runs that completed within "
                           : "every workload's wall time within ") +
        precision + after);
  } else {
    const bool refusals = !sizes_in(decision, SizeState::REFUSED).empty();
    say(std::string(refusals ? "every size not refused within " : "every size within ") +
        precision + after);
  }
  if (!settled.empty()) {
    say("within " + std::string(precision) + ": " + settled);
  }
  if (!short_of.empty()) {
    say("not within " + std::string(precision) + ": " + short_of);
  }
}

}  // namespace

Comparison run_comparison(const std::string& program, const std::vector<Heap>& heaps,
                          const std::string& baseline, const std::vector<RunRecord>& saved_runs,
                          const CompareOptions& options, const std::filesystem::path& out_dir,
                          int explaining_runs) {
  Comparison comparison;
  RoundsTaken& taken = comparison.rounds;
  taken.up_to = options.up_to;
  taken.precision_percent = options.precision_percent;
  if (options.precision_percent) {
    taken.max_seconds = options.max_seconds.value_or(DEFAULT_MAX_SECONDS);
  }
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
  const bool commands = !options.workloads.empty();
  HeapProof proof = commands ? HeapProof{} : start_heap_proof(program);
  CommandProof command_proof = commands ? start_command_proof() : CommandProof{};
  if (const std::string& error = commands ? command_proof.error : proof.error; !error.empty()) {
    say(error);
    comparison.stopped = true;
    return comparison;
  }
  Rounds rounds{program,
                local,
                options,
                out_dir,
                &proof,
                Schedule(local.size(), options.seed, options.workloads.size()),
                start_progress(stderr)};
  rounds.command_proof = &command_proof;
  const bool fixed = !options.precision_percent;
  // Each round runs every heap once on every workload (once on the sweep).
  const int round_size =
      static_cast<int>(local.size() * std::max<std::size_t>(1, options.workloads.size()));
  comparison.planned_runs = round_size * options.runs;
  // The explaining runs follow the measured ones and count in the time left.
  rounds.steps = fixed ? round_size * (options.warmups + options.runs) + explaining_runs : 0;
  say("runs in rounds, the heaps shuffled in each with --seed " + std::to_string(options.seed));
  show_progress_on(&rounds.progress);
  const auto started = std::chrono::steady_clock::now();

  // Warm-up rounds, then the measured ones: a fixed count, or under --precision batches of
  // rounds, each batch capped at the largest size still open, until the stopping rule says.
  bool going = true;
  for (int round = 0; going && round < options.warmups; ++round) {
    going = run_round(rounds, rounds.schedule.next_round(true, options.up_to), comparison);
  }
  const auto measured = std::chrono::steady_clock::now();
  std::optional<std::uint64_t> up_to = options.up_to;
  StoppingRule rule;
  if (options.precision_percent) {
    rule = {*options.precision_percent / 100, options.runs, static_cast<double>(*taken.max_seconds),
            MOST_RUNS / round_size};
    rule.up_to = options.up_to;
    for (const Heap& heap : heaps) {
      if (is_saved(heap)) {
        rule.fixed_heaps.push_back(heap.name);
      }
    }
  }
  // One run shows no spread: the rule decides from two rounds.
  int batch = fixed ? options.runs : fewest_rounds_of(rule);
  double seconds_per_round = 0;
  const std::vector<std::string> names = names_of(heaps);
  while (going) {
    for (int round = 0; going && round < batch; ++round) {
      // --max-time bounds every round under --precision, the first --runs ones too: a round
      // that would end past it is not begun (the rule then says the time is up).
      if (!fixed && taken.rounds > 0 &&
          seconds_since(measured) + seconds_per_round > rule.max_seconds) {
        break;
      }
      const auto round_started = std::chrono::steady_clock::now();
      going = run_round(rounds, rounds.schedule.next_round(false, up_to), comparison);
      taken.rounds += going ? 1 : 0;
      seconds_per_round = seconds_since(round_started);
    }
    if (fixed) {
      break;
    }
    // Under --precision the runs planned are the least, or those of the rounds begun.
    comparison.planned_runs =
        std::max(comparison.planned_runs, round_size * (taken.rounds + (going ? 0 : 1)));
    if (!going) {
      break;
    }
    // Analyse, decide: the saved runs count as they do in the tables.
    std::vector<RunRecord> so_far = comparison.runs;
    so_far.insert(so_far.end(), saved_runs.begin(), saved_runs.end());
    const Pace pace{taken.rounds, seconds_since(measured), seconds_per_round};
    const StoppingDecision decision = decide(names, baseline, so_far, rule, pace);
    taken.sizes = decision.sizes;
    if (decision.stop != Stop::NOT_YET) {
      taken.stop = decision.stop;
      clear_progress(rounds.progress);
      say_where_sizes_stand(decision, options, rule, taken.rounds, pace.elapsed_seconds);
      break;
    }
    // A settled size costs no more runs: the next ones stop after the largest open size.
    // Only the workloads' wall times may be open: the sweep's cap stays as it is.
    if (decision.largest_open) {
      up_to =
          options.up_to ? std::min(*options.up_to, *decision.largest_open) : *decision.largest_open;
    }
    batch = decision.next_rounds;
    rounds.open_text = open_text(decision);
    rounds.show_next = true;
  }
  taken.seconds = seconds_since(started);
  clear_progress(rounds.progress);
  for (const std::string& line : rounds.errors.said_the_same()) {
    say(line);
  }
  show_progress_on(nullptr);
  comparison.progress = rounds.progress;
  comparison.steps_taken = rounds.step;
  comparison.steps = rounds.steps;
  if (commands) {
    comparison.malloc_objects = command_proof.objects;
    end_command_proof(command_proof);
  } else {
    end_heap_proof(proof);
    comparison.malloc_objects = proof.objects;
  }
  sort_by_heap(comparison.runs, heaps, options.workloads);
  return comparison;
}
