#include <algorithm>
#include <filesystem>

#include "compare/commands.h"
#include "compare/exit_status.h"
#include "compare/export/file_writer.h"
#include "compare/export/results.h"
#include "compare/messages.h"
#include "compare/results_json/results_folder.h"
#include "compare/run/executable.h"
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
  results.explanation = earlier.explanation;
  const int status = write_results(results) ? 0 : EXIT_FAILED;
  say((status == 0 ? "results of " : "results, with the faults above, of ") + *options.from_dir +
      " rebuilt in " + out.path.string());
  return status;
}
