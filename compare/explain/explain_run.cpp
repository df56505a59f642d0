/*
 * Runs the program once more per heap under the tracer and turns what comes back into the cost of
 * each cycle. explain_heaps first makes sure that the library exists and fits the program,
 * measures the step of the CPU clock, and then takes the local heaps one by one through
 * explain_heap_under. That function builds the environment, runs the program, rules out failed
 * runs and joins the readings with the parsed report. Problems travel as text and end up in the
 * explanation's notes, so a failure costs the explanation, or one heap's part of it, and not the
 * comparison.
 */
#include "compare/explain/explain_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "compare/analysis/verdict_line.h"
#include "compare/explain/cycle_costs.h"
#include "compare/explain/preload/readings_format.h"
#include "compare/explain/tracer.h"
#include "compare/heap_library.h"
#include "compare/messages.h"
#include "compare/read/report_parser.h"
#include "compare/run/capped_report.h"
#include "compare/run/companion_file.h"
#include "compare/run/environment.h"
#include "compare/run/interrupt.h"

namespace {

std::vector<std::string> traced_environment(const std::string& library, const Heap& heap,
                                            std::optional<std::uint64_t> up_to) {
  std::vector<std::string> inherited = inherited_environment();
  // The descriptor's variable is the companion's to give.
  const std::string own = std::string(HEAPSWEEP_EXPLAIN_FD_VARIABLE) + "=";
  // The prefix tested includes the "=", so a variable whose name merely begins with the same
  // letters is kept.
  inherited.erase(std::remove_if(inherited.begin(), inherited.end(),
                                 [&](const std::string& e) { return e.rfind(own, 0) == 0; }),
                  inherited.end());
  // Behind the heap, so that the heap's malloc is the one the program gets.
  const std::string preload = heap.library.empty() ? library : heap.library + ":" + library;
  // Always given, so that one the companion inherited never ends an uncapped run.
  std::vector<std::string> settings = heap.settings;
  settings.push_back(std::string(HEAPSWEEP_EXPLAIN_LARGEST_VARIABLE) + "=" +
                     std::to_string(up_to.value_or(LARGEST_BLOCK_SIZE)));
  return run_environment(inherited, preload, settings);
}

// The order matters: a run stopped for its output, its time or an interrupt may also lack an exit
// status, and testing that first would blame a signal for what the companion itself decided.
std::string run_problem(const TracedRun& run, int timeout_seconds) {
  if (!run.failure.empty()) {
    return "the traced run failed: " + run.failure;
  }
  if (run.output_overflowed) {
    // The default limit is the one in force, because explain_heap_under leaves output_limit unset
    // in its request.
    return "the traced run printed more than " + std::to_string(TraceRequest{}.output_limit) +
           " bytes, more than heapsweep ever prints";
  }
  if (run.timed_out) {
    return "the traced run timed out after " + std::to_string(timeout_seconds) + " s (--timeout)";
  }
  if (run.interrupted_by != 0) {
    return "the traced run was interrupted";
  }
  if (!run.exit_status) {
    return "the traced run was ended by " + signal_description(run.signal);
  }
  if (*run.exit_status != 0) {
    return "the traced run exited with status " + std::to_string(*run.exit_status);
  }
  // The loader only warns about a library it cannot preload and starts the program anyway, so an
  // exit status of 0 does not show that the heap or the explaining library was loaded.
  if (run.standard_error.find("cannot be preloaded") != std::string::npos) {
    return "the loader did not preload every library of the traced run";
  }
  return "";
}

}  // namespace

std::string find_explain_library() {
  return companion_file(EXPLAIN_LIBRARY_NAME);
}

// The program is judged before the library, so a script or a sanitized program is named as the
// cause even if the library is unreadable too.
std::string explain_problem(const std::string& program, const std::string& library) {
  const ElfReading reading = read_elf(program);
  if (!reading.facts) {
    return program +
           " is not an ELF program (a script?): its clock readings would be its "
           "interpreter's";
  }
  if (has_address_sanitizer(*reading.facts)) {
    return program + " is built with AddressSanitizer, which takes no preloaded library";
  }
  const ElfReading ours = read_elf(library);
  if (!ours.facts) {
    return library + " " + ours.error;
  }
  // Both are compared because equal widths can still be different machines, such as x86-64 and
  // AArch64.
  if (ours.facts->bits != reading.facts->bits || ours.facts->machine != reading.facts->machine) {
    return library + " is a " + std::to_string(ours.facts->bits) + "-bit library for another " +
           "architecture than " + program + " (" + std::to_string(reading.facts->bits) + "-bit)";
  }
  return "";
}

// `explained` is written only after the last check, so on failure it keeps what the caller had in
// it; `refused` is set on each call.
std::string explain_heap_under(const std::string& program, const std::string& library,
                               const Heap& heap, const ExplainPlan& plan,
                               HeapExplanation& explained, bool& refused) {
  TraceRequest request;
  request.argv = {program};
  request.environment = traced_environment(library, heap, plan.up_to);
  request.timeout_seconds = plan.timeout_seconds;
  const TracedRun run = run_traced(request);
  // Kept apart from other failures because the caller acts on it differently: a refusal ends the
  // runs for all heaps, any other problem only this heap's.
  refused = !run.refused.empty();
  if (refused) {
    return "tracing was refused (" + run.refused + ")";
  }
  if (std::string problem = run_problem(run, plan.timeout_seconds); !problem.empty()) {
    return problem;
  }
  const ParsedReport report = parse_report(run.standard_output);
  if (!report.problems.empty()) {
    return "the traced run's report: " + report.problems.front();
  }
  if (plan.up_to) {
    if (const std::string short_of = ended_short_of(report, *plan.up_to, ""); !short_of.empty()) {
      return "the traced run: " + short_of;
    }
  }
  // A good exit and a complete report can come from a program that ran without the library, so
  // they do not prove that there are readings to use.
  if (!run.announced) {
    return "the explaining library did not announce itself (was it preloaded?)";
  }
  CycleCostsResult costs = cycle_costs(run.readings, run.between_marks, run.tracer_stops, report);
  if (!costs.error.empty()) {
    return costs.error;
  }
  explained.heap = heap.name;
  explained.cycles = std::move(costs.cycles);
  if (plan.up_to) {
    // Past it the measured runs measured nothing: the refusal that ended the sweep is not the
    // heap's.
    std::erase_if(explained.cycles, [&](const CycleCost& c) { return c.block_size > *plan.up_to; });
  }
  explained.run_usage = run.usage;
  explained.wall_seconds = run.wall_seconds;
  return "";
}

std::string explain_heap(const std::string& program, const std::string& library, const Heap& heap,
                         int timeout_seconds, HeapExplanation& explained, bool& refused) {
  // The plan's up_to stays empty, which makes this the whole sweep, and without a progress line.
  ExplainPlan plan;
  plan.timeout_seconds = timeout_seconds;
  return explain_heap_under(program, library, heap, plan, explained, refused);
}

bool can_explain(const std::string& program) {
  const std::string library = find_explain_library();
  return !library.empty() && explain_problem(program, library).empty();
}

// Polls its own CPU time in a busy loop and keeps the smallest advance between two differing
// readings. Readings of 1000, 1000, 5000, 6000 give advances of 4000 and 1000, so the result is
// 1000. If the time never advances within the span, the result is 0, meaning that no step was
// seen.
double measure_time_step_us(int milliseconds) {
  // The sum: the kernel splits it into user and system time by tick samples.
  const auto microseconds = [](const rusage& u) {
    // The seconds are widened before they are multiplied, since a 32-bit product would overflow
    // after about 2147 seconds.
    return static_cast<std::int64_t>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 +
           u.ru_utime.tv_usec + u.ru_stime.tv_usec;
  };
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::int64_t last = microseconds(usage);
  std::int64_t step = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    getrusage(RUSAGE_SELF, &usage);
    if (const std::int64_t now = microseconds(usage); now > last) {
      // 0 stands for no step yet; passed to min, it would win over each real step.
      step = step == 0 ? now - last : std::min(step, now - last);
      last = now;
    }
  }
  return static_cast<double>(step);
}

Explanation explain_heaps(const std::string& program, const std::vector<Heap>& heaps,
                          const ExplainPlan& plan) {
  Explanation explanation;
  explanation.made = true;
  // For causes that hold for every heap: the reason goes into the notes for the results and to the
  // user at once.
  const auto give_up = [&](const std::string& why) {
    explanation.notes.push_back(why);
    say("no explanation: " + why + "; the comparison goes on without it");
  };
  const std::string library = find_explain_library();
  if (library.empty()) {
    give_up(std::string(EXPLAIN_LIBRARY_NAME) + " is not installed beside heapsweep-compare");
    return explanation;
  }
  if (const std::string problem = explain_problem(program, library); !problem.empty()) {
    give_up(problem);
    return explanation;
  }
  say("explaining runs: one traced run per heap, counted in no figure of time (--no-explain "
      "skips them)");
  explanation.time_step_us = measure_time_step_us(50);
  int step = plan.first_step;
  // Saved heaps are not run, so they are left out of the total that the progress line counts
  // towards.
  const int local = static_cast<int>(
      std::count_if(heaps.begin(), heaps.end(), [](const Heap& h) { return !is_saved(h); }));
  int number = 0;
  for (const Heap& heap : heaps) {
    // An interrupt makes the loop pass over the remaining heaps, and those already explained are
    // kept.
    if (is_saved(heap) || interrupting_signal() != 0) {
      continue;
    }
    if (plan.progress != nullptr) {
      // `step` counts through the whole comparison's runs, while `number` counts the heaps within
      // the explaining runs.
      RunPosition position{step++, plan.steps, heap.name, ++number, local, false};
      position.explaining = true;
      show_run(*plan.progress, position);
    }
    HeapExplanation explained;
    bool refused = false;
    const std::string problem =
        explain_heap_under(program, library, heap, plan, explained, refused);
    // Cleared before a problem is reported, so that the message does not land on the progress
    // line.
    if (plan.progress != nullptr) {
      clear_progress(*plan.progress);
    }
    // Tested before the general case, as a refusal also fills `problem`. Heaps explained earlier
    // are dropped, so the result does not cover only some of them.
    if (refused) {
      explanation.heaps.clear();
      give_up(problem);
      return explanation;
    }
    if (!problem.empty()) {
      explanation.notes.push_back(heap.name + ": " + problem);
      say(heap.name + ": no explanation: " + problem);
      continue;
    }
    explanation.heaps.push_back(std::move(explained));
  }
  return explanation;
}
