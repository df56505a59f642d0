/*
 * Settles what a comparison needs before anything runs: where the program and libraries are,
 * whether the heaps can be loaded into it, which heap is the baseline, what the machine context
 * covers and where results go. The checks print their own messages through say and hand back only
 * a short result, such as false, an empty name or a folder carrying an error, so a caller need not
 * explain a failure again. Saved heaps, which bring reports instead of being run, are told apart
 * where the number of runs matters.
 */
#include "compare/setup.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "compare/analysis/verdict.h"
#include "compare/exit_status.h"
#include "compare/export/file_writer.h"
#include "compare/heap_library.h"
#include "compare/messages.h"
#include "compare/run/environment.h"
#include "compare/workload/workload.h"

std::string default_program() {
  // The error code overload keeps an unreadable link from throwing; the bare name is then the
  // answer.
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? "heapsweep" : (self.parent_path() / "heapsweep").string();
}

std::string default_out_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The name takes 33 characters and its null with a four-digit year, so 64 leave room.
  char name[64];
  std::strftime(name, sizeof name, "heapsweep-compare-%Y%m%d-%H%M%S", &local);
  return name;
}

std::vector<std::string> library_dirs() {
  return {"/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE, "/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE,
          "/usr/local/lib", "/usr/lib"};
}

bool heaps_fit_program(const std::string& program, const std::vector<Heap>& heaps) {
  ElfReading reading = read_elf(program);
  // Taken from the program itself, before `reading` may be replaced by its interpreter's; for a
  // script it is therefore false.
  const bool sanitized = reading.facts && has_address_sanitizer(*reading.facts);
  if (!reading.facts) {
    // A script: the loader loads the heap into its interpreter.
    const std::string interpreter = script_interpreter(program);
    reading = read_elf(interpreter);
    if (!reading.facts) {
      say("cannot check the heaps' libraries against " + program + "'s interpreter " + interpreter +
          ": it " + reading.error);
      return false;
    }
  }
  for (const Heap& heap : heaps) {
    // No library means the C library's own heap: nothing is preloaded, so there is nothing to
    // check, and a sanitized program earns a note where a preloaded heap below is refused.
    if (heap.library.empty()) {
      if (sanitized) {
        say("note: " + program +
            " is built with AddressSanitizer: its glibc runs measure the "
            "sanitizer's heap");
      }
      continue;
    }
    if (sanitized) {
      say(heap.name + ": " + program +
          " is built with AddressSanitizer, whose heap no preloaded library replaces; compare "
          "with a heapsweep built without it (the release preset)");
      return false;
    }
    // By now the facts are those of the ELF file the loader will start, the program or its
    // interpreter. The first heap with a problem ends the check, so later ones go unreported.
    if (const std::string problem = heap_library_problem(heap.library, *reading.facts);
        !problem.empty()) {
      say(heap.name + ": " + problem);
      return false;
    }
  }
  return true;
}

// `heaps` must not be empty, since the last fallback takes its first element.
std::string choose_baseline(const CompareOptions& options, const std::vector<Heap>& heaps) {
  const auto compared = [&](const std::string& name) {
    return std::any_of(heaps.begin(), heaps.end(), [&](const Heap& h) { return h.name == name; });
  };
  if (options.baseline) {
    if (compared(*options.baseline)) {
      return *options.baseline;
    }
    std::string names;
    for (const Heap& heap : heaps) {
      names += (names.empty() ? "" : ", ") + heap.name;
    }
    say("--baseline " + *options.baseline + " is not one of the heaps compared (" + names + ")");
    return "";
  }
  return compared("glibc") ? "glibc" : heaps.front().name;
}

void say_left_out_variables() {
  for (const std::string& name : left_out_variables(inherited_environment())) {
    say(left_out_note(name));
  }
}

void say_what_can_be_judged(const CompareOptions& options, const std::vector<Heap>& heaps,
                            const std::vector<std::string>& dirs) {
  // With one heap there is no baseline to judge against, so the notes on too few runs would not
  // apply.
  if (heaps.size() == 1) {
    say(lone_heap_note(heaps.front(), dirs));
    return;
  }
  // The --runs count concerns heaps run now; when every heap is saved, only the report counts
  // below matter.
  const bool runs_here =
      std::any_of(heaps.begin(), heaps.end(), [](const Heap& heap) { return !is_saved(heap); });
  // Under --precision the rounds go on past --runs until the sizes can be judged.
  if (runs_here && !options.precision_percent && options.runs < static_cast<int>(FEWEST_RUNS)) {
    say("note: --runs " + std::to_string(options.runs) +
        " gives no verdict at any size: a heap is judged against the baseline from " +
        std::to_string(FEWEST_RUNS) + " runs of each (--runs " + std::to_string(FEWEST_RUNS) +
        " or more); the table and the charts still show the figures");
  }
  for (const Heap& heap : heaps) {
    if (is_saved(heap) && heap.saved_reports.size() < FEWEST_RUNS) {
      say("note: " + heap.name + " has " + std::to_string(heap.saved_reports.size()) +
          (heap.saved_reports.size() == 1 ? " report" : " reports") +
          ", too few for a verdict: a heap is judged against the baseline from " +
          std::to_string(FEWEST_RUNS) + " runs of each (--report " + heap.name + "=FILE for each)");
    }
  }
}

MachineContext context_of(const std::string& program, const std::vector<Heap>& heaps,
                          const CompareOptions& options,
                          const std::vector<std::string>& command_line) {
  ContextRequest request;
  for (const Heap& heap : heaps) {
    request.heaps.push_back(
        {heap.name, heap.library, heap.settings, heap.variant_of, heap.saved_reports});
  }
  for (const Workload& workload : options.workloads) {
    // Only the program of each command is passed on, so every workload needs a non-empty argv.
    request.workload_commands.push_back({workload.name, workload.argv.front()});
  }
  request.program = options.workloads.empty() ? program : "";
  request.seed = options.seed;
  request.command_line = command_line;
  return gather_machine_context(request);
}

OutFolder open_out_folder(const CompareOptions& options, const std::vector<SavedCopy>& reports) {
  // The status counts only when `error` is set. It starts as a usage error for a folder that
  // cannot be had or written to, and becomes a failure once copying begins.
  OutFolder out =
      options.out_dir ? take_given_folder(*options.out_dir) : make_new_folder(default_out_name());
  // A folder that takes nothing (read-only, not ours) is as wrong as one that cannot be made:
  // both before anything is run or written.
  out.status = EXIT_USAGE;
  if (out.error.empty()) {
    out.error = make_reports_folder(out.path);
  }
  // The first error stops the rest: later copies are skipped, and message and status stay those of
  // the step that failed. With an unusable folder no copy is tried, so the status remains
  // EXIT_USAGE.
  for (const SavedCopy& report : reports) {
    if (out.error.empty()) {
      out.error = write_new_file(out.path / "reports" / report.file, report.bytes);
      out.status = EXIT_FAILED;
    }
  }
  if (!out.error.empty()) {
    say(out.error);
  }
  return out;
}
