// heapsweep-compare: runs heapsweep several times under each heap and shows which heap is
// faster at which block size, and how much the runs spread.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "compare/chart.h"
#include "compare/heaps.h"
#include "compare/options.h"
#include "compare/report_parser.h"
#include "compare/runner.h"
#include "compare/statistics.h"
#include "compare/tables.h"

namespace {

constexpr int EXIT_RUN_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void say(const std::string& message) {
  std::cerr << "heapsweep-compare: " << message << "\n";
}

// The heapsweep installed or built beside this command.
std::string default_program() {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? "heapsweep" : (self.parent_path() / "heapsweep").string();
}

std::string default_out_dir() {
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

struct Comparison {
  std::vector<RunRecord> runs;
  int failed_runs = 0;
  bool malformed = false;
};

// Runs the program `runs` times under every heap, keeping each raw report in reports/.
Comparison run_all(const std::string& program, const std::vector<Heap>& heaps, int runs,
                   const std::filesystem::path& out_dir) {
  Comparison comparison;
  const auto started = std::chrono::steady_clock::now();
  const int total = static_cast<int>(heaps.size()) * runs;
  int done = 0;
  for (const Heap& heap : heaps) {
    for (int run = 1; run <= runs; ++run) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      char progress[160];
      std::snprintf(progress, sizeof progress, "[%d/%d] %s run %d of %d (%.1f s elapsed)", ++done,
                    total, heap.name.c_str(), run, runs, elapsed);
      say(progress);

      const RunOutcome outcome = run_with_preload({program}, heap.library);
      const std::string where = heap.name + " run " + std::to_string(run);
      std::ofstream(out_dir / "reports" / (heap.name + "-" + std::to_string(run) + ".txt"),
                    std::ios::binary)
          << outcome.standard_output;
      ParsedReport report = parse_report(outcome.standard_output);
      if (const std::string failure = describe_failure(outcome); !failure.empty()) {
        // A run that died mid-line keeps its complete lines; the comparison goes on.
        say(where + ": heapsweep " + failure + " after " + std::to_string(report.lines.size()) +
            " complete lines");
        ++comparison.failed_runs;
      } else if (!report.unterminated.empty()) {
        report.problems.push_back("unterminated last line: \"" + report.unterminated + "\"");
      }
      if (!report.problems.empty()) {
        for (const std::string& problem : report.problems) {
          say(where + ": " + problem);
        }
        comparison.malformed = true;
        return comparison;
      }
      comparison.runs.push_back({heap.name, run, std::move(report)});
    }
  }
  return comparison;
}

int compare(const CompareOptions& options) {
  const std::string program = options.program.value_or(default_program());
  if (access(program.c_str(), X_OK) != 0) {
    say("no heapsweep program at " + program + " (name one with --program PATH)");
    return EXIT_USAGE;
  }
  const HeapSelection selection = select_heaps(options, library_dirs());
  for (const std::string& note : selection.notes) {
    say(note);
  }
  if (!selection.error.empty()) {
    say(selection.error);
    return EXIT_USAGE;
  }
  const std::filesystem::path out_dir = options.out_dir.value_or(default_out_dir());
  std::error_code failed;
  std::filesystem::create_directories(out_dir / "reports", failed);
  if (failed) {
    say("cannot make " + out_dir.string() + ": " + failed.message());
    return EXIT_USAGE;
  }

  const Comparison comparison = run_all(program, selection.heaps, options.runs, out_dir);
  if (comparison.malformed) {
    say("stopped: a report does not read as heapsweep's (it is kept in " +
        (out_dir / "reports").string() + ")");
    return EXIT_RUN_FAILED;
  }
  std::vector<std::string> heap_names;
  for (const Heap& heap : selection.heaps) {
    heap_names.push_back(heap.name);
  }
  const std::vector<SizeSummary> summaries = summarize(heap_names, comparison.runs);
  std::ofstream runs_csv(out_dir / "runs.csv");
  write_runs_csv(runs_csv, comparison.runs);
  std::ofstream summary_csv(out_dir / "summary.csv");
  write_summary_csv(summary_csv, summaries);
  write_summary_table(std::cout, summaries);

  int status = 0;
  if (const std::string error = draw_charts(out_dir.string(), heap_names, summaries, options.runs);
      !error.empty()) {
    say("no chart: " + error);
    status = EXIT_RUN_FAILED;
  }
  if (comparison.failed_runs > 0) {
    say(std::to_string(comparison.failed_runs) + " run(s) failed; see above");
    status = EXIT_RUN_FAILED;
  }
  say("results in " + out_dir.string());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    say(parsed.error);
    std::cerr << usage();
    return EXIT_USAGE;
  }
  if (parsed.options->help) {
    std::cout << usage();
    return 0;
  }
  return compare(*parsed.options);
}
