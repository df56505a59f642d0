/*
 * Runs each workload once under each heap that is not a saved one, with the counting library
 * preloaded, and gathers what the run cost. Each run gets its own in-memory file of counts, whose
 * path goes to the command through the environment and whose contents are read back once the
 * command has ended. Whether to trace is decided once and shared by all runs: the first refusal
 * turns it off for that run's repeat and for those after it. Trouble with a single run becomes a
 * note, and the loop goes on to the next.
 */
#include "compare/explain/workload_explain.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "compare/explain/workload_count_format.h"
#include "compare/explain/workload_counts.h"
#include "compare/explain/workload_tracer.h"
#include "compare/messages.h"
#include "compare/run/companion_file.h"
#include "compare/run/environment.h"
#include "compare/run/executable.h"
#include "compare/run/interrupt.h"

namespace {

// The file of counts, in memory and open here only: every process of the command opens it by
// its name under /proc, so that a program that closes the descriptors it inherited (as
// Python's subprocess does) is counted all the same, and nothing is left on disk.
class CountFile {
 public:
  // A constructor has no result to return, so a failure is left in `error_`, and the caller must
  // look at error() before using the path.
  CountFile() {
    file_ = memfd_create("heapsweep-counts", MFD_CLOEXEC);
    if (file_ < 0) {
      error_ = std::string("memfd_create: ") + std::strerror(errno);
      return;
    }
    const std::string bytes = empty_counts();
    std::size_t written = 0;
    // pwrite may take fewer bytes than asked or be interrupted by a signal, so it is repeated from
    // the offset reached until the whole image is in place.
    while (written < bytes.size()) {
      const ssize_t wrote = pwrite(file_, bytes.data() + written, bytes.size() - written,
                                   static_cast<off_t>(written));
      if (wrote < 0 && errno == EINTR) {
        continue;
      }
      if (wrote <= 0) {
        error_ = std::string("writing the file of counts: ") + std::strerror(errno);
        return;
      }
      written += static_cast<std::size_t>(wrote);
    }
  }
  // The object owns the descriptor; a copy would close it a second time.
  CountFile(const CountFile&) = delete;
  CountFile& operator=(const CountFile&) = delete;
  ~CountFile() {
    if (file_ >= 0) {
      close(file_);
    }
  }

  [[nodiscard]] const std::string& error() const { return error_; }

  // The path goes through this process's own descriptor, so it opens only while this object is
  // alive: the object must outlast the command's run.
  [[nodiscard]] std::string path() const {
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(file_);
  }

  // What the processes wrote, or "" with `error_` set.
  std::string contents() {
    std::string bytes(HEAPSWEEP_COUNT_FILE_BYTES, '\0');
    std::size_t read_so_far = 0;
    while (read_so_far < bytes.size()) {
      const ssize_t got = pread(file_, bytes.data() + read_so_far, bytes.size() - read_so_far,
                                static_cast<off_t>(read_so_far));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      // A result of 0 is the end of the file before its full length, so a file that was shortened
      // is reported instead of being read as zero counts.
      if (got <= 0) {
        error_ = std::string("reading the file of counts: ") +
                 (got == 0 ? "it was cut short" : std::strerror(errno));
        return "";
      }
      read_so_far += static_cast<std::size_t>(got);
    }
    return bytes;
  }

 private:
  int file_ = -1;
  std::string error_;
};

// The last line the command wrote on its standard error, for a failure's message.
std::string last_line(std::string text) {
  // Trailing line ends go first; otherwise the text after the last newline would be empty.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  const std::size_t start = text.find_last_of('\n');
  text = start == std::string::npos ? text : text.substr(start + 1);
  constexpr std::size_t MOST = 200;
  // A long line keeps its last 200 characters, after "..." to show the cut.
  return text.size() > MOST ? "..." + text.substr(text.size() - MOST) : text;
}

// Gives "" only for a command that exited with status 0. Failure, timeout and interruption are
// asked about first, since a run ended for one of those may also carry a signal, which would
// otherwise be told as the command's own end.
std::string run_problem(const WorkloadRun& run, int timeout_seconds) {
  if (!run.failure.empty()) {
    return "the explaining run failed: " + run.failure;
  }
  if (run.timed_out) {
    return "the explaining run timed out after " + std::to_string(timeout_seconds) +
           " s (--timeout)";
  }
  if (run.interrupted_by != 0) {
    return "the explaining run was interrupted";
  }
  std::string ending;
  if (!run.exit_status) {
    ending = "the command was ended by " + signal_description(run.signal);
  } else if (*run.exit_status != 0) {
    ending = "the command exited with status " + std::to_string(*run.exit_status);
  } else {
    return "";
  }
  const std::string said = last_line(run.error_tail);
  return said.empty() ? ending : ending + " (its standard error ends: " + said + ")";
}

}  // namespace

std::string find_count_library() {
  return companion_file(COUNT_LIBRARY_NAME);
}

// Returns "" with `cost` filled, or the problem with `cost` left as it was. `trace` goes both
// ways: a refusal clears it and sets `refusal`, so the caller's later runs start untraced.
std::string explain_workload_under(const Workload& workload, const Heap& heap,
                                   const std::string& library, int timeout_seconds, bool& trace,
                                   std::string& refusal, WorkloadCost& cost,
                                   bool& refused_by_loader) {
  if (workload.argv.empty()) {
    return "the workload has no command";
  }
  const Executable program = find_executable(workload.argv.front());
  if (!program.error.empty()) {
    return program.error;
  }
  WorkloadRun run;
  std::optional<CountFile> counts;
  for (;;) {
    // Replacing the file also closes the one before it, so nothing counted during a refused
    // attempt is added to the repeat.
    counts.emplace();  // a fresh one for a run made again untraced
    if (!counts->error().empty()) {
      return counts->error();
    }
    WorkloadRunRequest request;
    request.argv = workload.argv;
    request.argv.front() = program.path;
    // In front of the heap, so that each call the program makes passes the count first.
    const std::string preload = heap.library.empty() ? library : library + ":" + heap.library;
    // A copy, since the path of the counts belongs to this run alone and must not stay in the
    // heap's settings.
    std::vector<std::string> settings = heap.settings;
    settings.push_back(std::string(HEAPSWEEP_COUNT_FILE_VARIABLE) + "=" + counts->path());
    request.environment = run_environment(inherited_environment(), preload, settings);
    request.timeout_seconds = timeout_seconds;
    request.traced = trace;
    run = run_workload_once(request);
    // Only a refusal of tracing leads to another attempt; every other outcome leaves the loop and
    // is judged below.
    if (run.refused.empty()) {
      break;
    }
    trace = false;
    refusal = run.refused;
  }
  if (std::string problem = run_problem(run, timeout_seconds); !problem.empty()) {
    return problem;
  }
  const std::string bytes = counts->contents();
  if (!counts->error().empty()) {
    return counts->error();
  }
  const CountReading reading = read_counts(bytes);
  if (!reading.error.empty()) {
    return reading.error;
  }
  cost.heap = heap.name;
  cost.workload = workload.name;
  cost.heap_calls = reading.calls;
  cost.counted_processes = reading.counted_processes;
  cost.uncounted_processes = reading.uncounted_processes;
  // Read after the loop, so a run repeated without tracing is recorded as untraced and its call
  // counts are not compared.
  cost.traced = trace;
  cost.calls = run.calls;
  cost.traced_processes = run.processes;
  cost.usage = run.usage;
  cost.wall_seconds = run.wall_seconds;
  // The dynamic loader reports a library it cannot preload on standard error and still starts the
  // program, so the run succeeds and only this text tells the reason.
  refused_by_loader = run.error_tail.find("cannot be preloaded") != std::string::npos;
  return "";
}

Explanation explain_workloads(const std::vector<Workload>& workloads,
                              const std::vector<Heap>& heaps, const WorkloadExplainPlan& plan) {
  Explanation explanation;
  // Set before anything can fail, so an explanation without a single run still counts as made and
  // its notes say why.
  explanation.made = true;
  const std::string library = plan.library.empty() ? find_count_library() : plan.library;
  if (library.empty()) {
    const std::string why =
        std::string(COUNT_LIBRARY_NAME) + " is not installed beside heapsweep-compare";
    explanation.notes.push_back(why);
    say("no explanation: " + why + "; the comparison goes on without it");
    return explanation;
  }
  say("explaining runs: one run per heap and workload with the heap's calls counted, in no "
      "figure of time or memory (--no-explain skips them)");
  bool trace = plan.trace;
  std::string refusal;
  int step = plan.first_step;
  // Saved heaps are left out here just as the loop skips them, so the total shown matches the
  // runs: three heaps, one of them saved, on four workloads make 8.
  const int local = static_cast<int>(
      std::count_if(heaps.begin(), heaps.end(), [](const Heap& h) { return !is_saved(h); }));
  const int runs = local * static_cast<int>(workloads.size());
  int number = 0;
  for (const Workload& workload : workloads) {
    for (const Heap& heap : heaps) {
      // After an interrupt the remaining pairs are passed over one by one, and what was gathered
      // so far is still returned.
      if (is_saved(heap) || interrupting_signal() != 0) {
        continue;
      }
      if (plan.progress != nullptr) {
        RunPosition position{step++, plan.steps, heap.name + "/" + workload.name, ++number, runs};
        position.explaining = true;
        show_run(*plan.progress, position);
      }
      WorkloadCost cost;
      const bool traced_before = trace;
      bool refused_by_loader = false;
      const std::string problem = explain_workload_under(
          workload, heap, library, plan.timeout_seconds, trace, refusal, cost, refused_by_loader);
      if (plan.progress != nullptr) {
        clear_progress(*plan.progress);
      }
      // True only for the run in which tracing was turned off, so the refusal is noted once. It
      // stands before the check of `problem`, so that it is told even when the untraced repeat
      // failed.
      if (traced_before && !trace) {
        const std::string why = "tracing was refused (" + refusal +
                                "): the memory system calls go uncounted, the heap's calls and "
                                "the faults are still given";
        explanation.notes.push_back(why);
        say("explaining runs: " + why);
      }
      if (!problem.empty()) {
        const std::string note = heap.name + " on " + workload.name + ": " + problem;
        explanation.notes.push_back(note);
        say(note + "; no explanation of it");
        // No cost is kept for this pair, so workload_cause finds none and gives "" for it.
        continue;
      }
      // The cost is still kept in this case, because the faults, the peak memory and any traced
      // calls do not depend on the counting library.
      if (cost.counted_processes == 0) {
        const std::string note =
            heap.name + " on " + workload.name +
            ": no process of the command loaded the counting " + "library (" +
            (refused_by_loader ? "the loader could not preload it: another architecture?"
                               : "a static program, or one that drops LD_PRELOAD") +
            "): its heap calls are unknown";
        explanation.notes.push_back(note);
        say(note);
      }
      if (cost.uncounted_processes > 0) {
        const std::string note =
            heap.name + " on " + workload.name + ": " + std::to_string(cost.uncounted_processes) +
            " processes started past the " + std::to_string(HEAPSWEEP_COUNT_SLOTS) +
            " the counts have room for, and their heap calls are missing";
        explanation.notes.push_back(note);
        say(note);
      }
      explanation.workloads.push_back(std::move(cost));
    }
  }
  return explanation;
}
