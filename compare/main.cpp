// heapsweep-compare: runs heapsweep several times under each heap and shows which heap is
// faster at which block size, and how much the runs spread.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/context/machine_context.h"
#include "compare/export/file_writer.h"
#include "compare/export/out_folder.h"
#include "compare/export/results.h"
#include "compare/heap_library.h"
#include "compare/heaps.h"
#include "compare/messages.h"
#include "compare/options.h"
#include "compare/read/excerpt.h"
#include "compare/read/report_parser.h"
#include "compare/read/results_folder.h"
#include "compare/run/environment.h"
#include "compare/run/executable.h"
#include "compare/run/interrupt.h"
#include "compare/run/runner.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// A closed descriptor 0, 1 or 2 would be taken by the first file opened, and the summary
// meant for standard output would land in a result file.
void open_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) < 0 && open("/dev/null", O_RDWR) != descriptor) {
      std::_Exit(EXIT_FAILED);
    }
  }
}

// The heapsweep installed or built beside this command.
std::string default_program() {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? "heapsweep" : (self.parent_path() / "heapsweep").string();
}

std::string default_out_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "heapsweep-compare-%Y%m%d-%H%M%S", &local);
  return name;
}

std::vector<std::string> library_dirs() {
  return {"/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE, "/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE,
          "/usr/local/lib", "/usr/lib"};
}

// Whether every heap's library can stand in for the program's heap; says why not.
bool heaps_fit_program(const std::string& program, const std::vector<Heap>& heaps) {
  ElfReading reading = read_elf(program);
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
    if (const std::string problem = heap_library_problem(heap.library, *reading.facts);
        !problem.empty()) {
      say(heap.name + ": " + problem);
      return false;
    }
  }
  return true;
}

// The heap every other one is judged against: the one asked for, else glibc when compared,
// else the first. Empty, after saying why, when the one asked for is not compared.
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

MachineContext context_of(const std::string& program, const std::vector<Heap>& heaps,
                          const CompareOptions& options,
                          const std::vector<std::string>& command_line) {
  ContextRequest request;
  for (const Heap& heap : heaps) {
    request.heaps.push_back(
        {heap.name, heap.library, heap.settings, heap.variant_of, heap.saved_reports});
  }
  request.program = program;
  request.seed = options.seed;
  request.command_line = command_line;
  return gather_machine_context(request);
}

// Writes the results; returns the exit status they leave.
int export_results(const Comparison& comparison, const std::vector<Heap>& heaps,
                   const std::string& baseline, MachineContext context,
                   const CompareOptions& options, const std::filesystem::path& out_dir) {
  // The charts are not worth the wait of a user who asked to stop.
  const bool whole = interrupting_signal() == 0;
  ResultsRequest results{out_dir, heaps, comparison.runs, std::move(context), baseline, options, "",
                         whole,   whole};
  const Executable gnuplot = find_executable("gnuplot");
  results.gnuplot = gnuplot.error.empty() ? gnuplot.path : "gnuplot";
  return write_results(results) ? 0 : EXIT_FAILED;
}

// Marks the folder's results as those of a comparison cut short, and says so.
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

// The new folder the results go into, with its reports/ and the reports kept from elsewhere
// already in it. Says what failed; the folder's `status` is then the exit status.
OutFolder open_out_folder(const CompareOptions& options, const std::vector<SavedCopy>& reports) {
  OutFolder out =
      options.out_dir ? take_given_folder(*options.out_dir) : make_new_folder(default_out_name());
  out.status = EXIT_USAGE;
  if (out.error.empty()) {
    out.error = make_reports_folder(out.path);
    out.status = EXIT_FAILED;
  }
  for (const SavedCopy& report : reports) {
    if (out.error.empty()) {
      out.error = write_new_file(out.path / "reports" / report.file, report.bytes);
    }
  }
  if (!out.error.empty()) {
    say(out.error);
  }
  return out;
}

// --from DIR: the results of an earlier comparison made again from its folder, into a new one,
// with nothing run and DIR left as it was.
int rebuild(const CompareOptions& options) {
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
  const OutFolder out = open_out_folder(options, earlier.reports);
  if (!out.error.empty()) {
    return out.status;
  }
  if (!earlier.complete) {
    const std::string note =
        "incomplete: rebuilt from " + *options.from_dir + ", whose comparison was interrupted\n";
    if (const std::string error = write_new_file(out.path / "INCOMPLETE", note); !error.empty()) {
      say(error);
      return EXIT_FAILED;
    }
  }
  ResultsRequest results{out.path, earlier.heaps, earlier.runs, earlier.context,
                         baseline, settings,      "",           earlier.complete,
                         true};
  const Executable gnuplot = find_executable("gnuplot");
  results.gnuplot = gnuplot.error.empty() ? gnuplot.path : "gnuplot";
  const int status = write_results(results) ? 0 : EXIT_FAILED;
  say((status == 0 ? "results of " : "results, with the faults above, of ") + *options.from_dir +
      " rebuilt in " + out.path.string());
  return status;
}

int compare(const CompareOptions& options, const std::vector<std::string>& command_line) {
  if (options.from_dir) {
    return rebuild(options);
  }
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
  std::string program_path;
  if (!local.empty()) {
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
  const OutFolder out = open_out_folder(options, saved_copies);
  if (!out.error.empty()) {
    return out.status;
  }
  if (!local.empty()) {
    for (const std::string& name : left_out_variables(inherited_environment())) {
      say("note: " + name +
          " is left out of every run's environment: give a heap's settings with --variant");
    }
  }

  MachineContext context = context_of(program_path, selection.heaps, options, command_line);
  Comparison comparison = run_comparison(program_path, selection.heaps, options, out.path);
  if (comparison.stopped) {
    say("stopped: the reports so far are kept in " + (out.path / "reports").string());
    return EXIT_FAILED;
  }
  // Saved sources come after the local heaps, so their runs follow in the tables.
  comparison.runs.insert(comparison.runs.end(), saved_runs.begin(), saved_runs.end());
  if (interrupting_signal() != 0) {
    // The INCOMPLETE mark comes first, so that no complete-looking tables stand alone.
    const int status = end_interrupted(comparison, out.path);
    export_results(comparison, selection.heaps, baseline, std::move(context), options, out.path);
    return status;
  }
  int status =
      export_results(comparison, selection.heaps, baseline, std::move(context), options, out.path);
  if (interrupting_signal() != 0) {
    return end_interrupted(comparison, out.path);
  }
  if (comparison.failed_runs > 0) {
    say(std::to_string(comparison.failed_runs) + " run(s) failed; see above");
    status = EXIT_FAILED;
  }
  say((status == 0 ? "results in " : "results, with the faults above, in ") + out.path.string());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    say(parsed.error);
    std::cerr << usage();
    return EXIT_USAGE;
  }
  if (parsed.options->help) {
    const std::string error = write_standard_output("the help", usage());
    if (!error.empty()) {
      say(error);
      return EXIT_FAILED;
    }
    return 0;
  }
  if (!catch_interrupts()) {
    say("cannot catch SIGINT and SIGTERM: " + std::string(std::strerror(errno)));
    return EXIT_FAILED;
  }
  return compare(*parsed.options, std::vector<std::string>(argv, argv + argc));
}
