#include "compare/results_json/results_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "compare/context/context_format.h"
#include "compare/explain/explain_json.h"
#include "compare/export/cycle_time.h"
#include "compare/options.h"
#include "compare/read/excerpt.h"
#include "compare/read/regular_file.h"
#include "compare/read/report_file.h"
#include "compare/read/report_parser.h"
#include "compare/results_json/bounded_json.h"
#include "compare/results_json/kept_outputs.h"
#include "compare/results_json/results_json.h"
#include "compare/results_json/rounds_json.h"
#include "compare/run/capped_report.h"

namespace {

using nlohmann::json;

// results.json is larger than a report, but not without bound: a thousand runs of 32 lines.
constexpr std::size_t LARGEST_RESULTS_FILE = std::size_t{64} * 1024 * 1024;

// The reports held before the new folder is written: heapsweep's come to 1.6 KB a run, so
// this is more than the runs of any results.json within its limit name.
constexpr std::size_t LARGEST_REPORTS_TOTAL = std::size_t{256} * 1024 * 1024;

// "reports/NAME.txt" with a plain file name: nothing that leads out of the folder.
bool plain_report_name(const std::string& name) {
  const std::string prefix = "reports/";
  if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + 4 ||
      name.compare(name.size() - 4, 4, ".txt") != 0) {
    return false;
  }
  const std::string file = name.substr(prefix.size());
  return file[0] != '.' && std::all_of(file.begin(), file.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
         });
}

// results.json, never through a symbolic link nor from a FIFO or a device.
std::string read_json_file(const std::filesystem::path& file, std::string& bytes) {
  const OpenedFile opened = open_for_reading(AT_FDCWD, file.string(), FollowLinks::NO);
  if (!opened.error.empty()) {
    return "cannot read " + file.string() + ": " + opened.error;
  }
  const std::string error = read_descriptor(opened.descriptor, LARGEST_RESULTS_FILE, bytes);
  close(opened.descriptor);
  if (bytes.size() > LARGEST_RESULTS_FILE) {
    // Not "larger than any this command writes": a comparison of many runs writes more.
    return file.string() + ": larger than the " + std::to_string(LARGEST_RESULTS_FILE >> 20) +
           " MiB that --from reads";
  }
  return error.empty() ? "" : "cannot read " + file.string() + ": " + error;
}

// Whether a command line could have given `value` to `option`: the options themselves judge,
// so that a folder holds nothing that a comparison could not have made. Returns their refusal.
std::string option_refusal(const std::string& option, const std::string& value) {
  const ParsedOptions parsed = parse_options({option, value});
  return parsed.options ? "" : parsed.error;
}

std::optional<RunCost> cost_of(const json& resources) {
  if (resources.is_null()) {
    return std::nullopt;
  }
  RunCost cost;
  cost.wall_seconds = resources.at("wall_seconds").get<double>();
  ResourceUsage& u = cost.usage;
  u.user_seconds = resources.at("user_seconds").get<double>();
  u.system_seconds = resources.at("system_seconds").get<double>();
  u.peak_resident_kib = resources.at("peak_rss_kib").get<std::int64_t>();
  u.minor_faults = resources.at("minor_faults").get<std::int64_t>();
  u.major_faults = resources.at("major_faults").get<std::int64_t>();
  u.voluntary_switches = resources.at("voluntary_switches").get<std::int64_t>();
  u.involuntary_switches = resources.at("involuntary_switches").get<std::int64_t>();
  return cost;
}

// A run's times within what a run can take: their sums over thousands of runs, and the time
// outside the cycles that --precision projects from them, must stay finite and mean something.
constexpr double LONGEST_RUN_SECONDS = 1e7;  // 115 days, beyond the day --timeout allows

std::string check_cost(const std::optional<RunCost>& cost) {
  if (!cost) {
    return "";
  }
  for (const auto& [name, seconds] : {std::pair("wall_seconds", cost->wall_seconds),
                                      std::pair("user_seconds", cost->usage.user_seconds),
                                      std::pair("system_seconds", cost->usage.system_seconds)}) {
    if (!(seconds >= 0 && seconds <= LONGEST_RUN_SECONDS)) {
      return std::string(name) + " " + std::to_string(seconds) + ", more than any run takes";
    }
  }
  return "";
}

Heap heap_of(const HeapContext& context) {
  return {context.name, context.preloaded ? context.library.value_or("") : "", context.settings,
          context.variant_of, context.saved_reports};
}

// The folder's reports/, opened once, never through a symbolic link: each report is read
// relative to it, so that no report reaches outside the folder.
struct ReportsFolder {
  std::filesystem::path path;
  int descriptor = -1;
  std::size_t bytes_held = 0;
  ReportsFolder() = default;
  ReportsFolder(const ReportsFolder&) = delete;
  ReportsFolder& operator=(const ReportsFolder&) = delete;
  ~ReportsFolder() {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
};

std::string open_reports(const std::filesystem::path& dir, ReportsFolder& reports) {
  reports.path = dir / "reports";
  reports.descriptor =
      open(reports.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (reports.descriptor >= 0) {
    return "";
  }
  const int error_number = errno;
  struct stat status {};
  if (lstat(reports.path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    return reports.path.string() + ": a symbolic link, not the folder of its reports";
  }
  return "cannot read " + reports.path.string() + ": " + std::strerror(error_number);
}

// Reads reports/NAME into `bytes`, counting what is held. Returns "" or what is wrong.
std::string read_kept_report(ReportsFolder& reports, const std::string& name, std::string& bytes) {
  const std::string shown = (reports.path / name).string();
  if (std::string error = read_report_in(reports.descriptor, name, shown, bytes); !error.empty()) {
    return error;
  }
  reports.bytes_held += bytes.size();
  if (reports.bytes_held > LARGEST_REPORTS_TOTAL) {
    return reports.path.string() + ": its reports come to more than " +
           std::to_string(LARGEST_REPORTS_TOTAL >> 20) + " MiB, more than heapsweep ever wrote";
  }
  return "";
}

// How many runs each heap may have: --runs for one run here (or the rounds run under
// --precision), the reports given for a saved one.
int most_runs_of(const Heap& heap, const EarlierComparison& earlier) {
  if (is_saved(heap)) {
    return static_cast<int>(heap.saved_reports.size());
  }
  // Under --precision the rounds run, which --max-time may have cut below --runs.
  return earlier.rounds.precision_percent && earlier.rounds.rounds > 0 ? earlier.rounds.rounds
                                                                       : earlier.runs_per_heap;
}

// Which keys each format_version has, at the top of the document and in each run: a key
// outside them is no field this command wrote, and is named rather than passed over.
struct Key {
  const char* name;
  int since;  // the first format_version with it
};
const std::vector<Key> TOP_KEYS = {
    {"format_version", 1}, {"complete", 1},         {"context", 1},
    {"baseline", 1},       {"settings", 1},         {"heaps", 1},
    {"runs", 1},           {"summary", 1},          {"resources", 1},
    {"verdicts", 1},       {"rounds", 2},           {"explanation", 2},
    {"workloads", 4},      {"workload_summary", 4}, {"workload_verdicts", 4}};
const std::vector<Key> RUN_KEYS = {{"heap", 1},     {"run", 1},       {"report_file", 1},
                                   {"failure", 1},  {"lines", 1},     {"refused_block_size", 1},
                                   {"refusal", 1},  {"resources", 1}, {"up_to", 2},
                                   {"cycle_ns", 3}, {"workload", 4}};
// A run of a command has these keys, every one of them, and no other.
const std::vector<Key> WORKLOAD_RUN_KEYS = {{"heap", 4},        {"workload", 4}, {"run", 4},
                                            {"report_file", 4}, {"failure", 4},  {"resources", 4}};

std::string check_keys(const json& object, const std::vector<Key>& keys, int version,
                       const std::string& where) {
  for (const auto& item : object.items()) {
    const std::string& name = item.key();
    const auto known =
        std::find_if(keys.begin(), keys.end(), [&](const Key& key) { return name == key.name; });
    if (known == keys.end()) {
      return where + "the key " + quoted_excerpt(name) +
             ", which no results.json of this command has";
    }
    if (known->since > version) {
      return where + "the key " + quoted_excerpt(name) + ", which format_version " +
             std::to_string(version) + " does not have (it came with " +
             std::to_string(known->since) + ")";
    }
  }
  return "";
}

// A cycle time is kept only where its two readings gave the line's own ticks, both cut to the
// millisecond, so it lies within a tick of them; and no line holds more ticks than heapsweep
// can print. A time past either bound is no reading, and sums of such times overflow.
std::string check_cycle_against_line(double nanoseconds, const ReportLine& line) {
  constexpr double MOST_NANOSECONDS =
      (static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1) * NANOSECONDS_PER_TICK;
  if (nanoseconds > MOST_NANOSECONDS) {
    return "longer than the most ticks a line can show";
  }
  if (line.ticks && std::fabs(nanoseconds - static_cast<double>(*line.ticks) *
                                                NANOSECONDS_PER_TICK) > NANOSECONDS_PER_TICK) {
    return "more than a tick from the " + std::to_string(*line.ticks) + " ticks of its line (" +
           std::to_string(line.block_size) + " B)";
  }
  return "";
}

// A run's un-rounded cycle times: one per line of its report as the comparison counted it, or
// null where it had none (and in every folder older than "cycle_ns": the tick figures stand).
std::string read_cycles(const json& entry, RunRecord& run) {
  const auto field = entry.find("cycle_ns");
  if (field == entry.end() || field->is_null()) {
    return "";
  }
  if (!field->is_array() || field->size() != run.report.lines.size()) {
    return "cycle_ns holds " + std::to_string(field->is_array() ? field->size() : 0) +
           " values where its report has " + std::to_string(run.report.lines.size()) + " lines";
  }
  for (std::size_t i = 0; i < field->size(); ++i) {
    const json& cycle = (*field)[i];
    if (cycle.is_null()) {
      run.cycle_nanoseconds.emplace_back(std::nullopt);
      continue;
    }
    if (!cycle.is_number() || !std::isfinite(cycle.get<double>()) || cycle.get<double>() < 0) {
      return "cycle_ns holds " + quoted_excerpt(cycle.dump()) + ", not a time in nanoseconds";
    }
    const double nanoseconds = cycle.get<double>();
    if (std::string error = check_cycle_against_line(nanoseconds, run.report.lines[i]);
        !error.empty()) {
      return "cycle_ns[" + std::to_string(i) + "] holds " + quoted_excerpt(cycle.dump()) + ": " +
             error;
    }
    run.cycle_nanoseconds.emplace_back(nanoseconds);
  }
  return "";
}

// The figures are rebuilt from the report, so lines of the document that say otherwise would
// be carried into the new results.json beside tables that contradict them.
std::string check_lines_agree(const json& entry, const ParsedReport& report,
                              const std::string& report_file) {
  const json expected = report_json(report);
  const json& lines = entry.at("lines");
  const json& wanted = expected.at("lines");
  if (!lines.is_array() || lines.size() != wanted.size()) {
    return "lines holds " + std::to_string(lines.is_array() ? lines.size() : 0) + " lines where " +
           report_file + " has " + std::to_string(wanted.size());
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != wanted[i]) {
      return "lines[" + std::to_string(i) + "] says " + quoted_excerpt(lines[i].dump()) +
             " where " + report_file + " says " + quoted_excerpt(wanted[i].dump());
    }
  }
  for (const char* key : {"refused_block_size", "refusal"}) {
    if (entry.at(key) != expected.at(key)) {
      return std::string(key) + " says " + quoted_excerpt(entry.at(key).dump()) + " where " +
             report_file + " says " + quoted_excerpt(expected.at(key).dump());
    }
  }
  return "";
}

std::string check_every_key(const json& object, const std::vector<Key>& keys,
                            const std::string& where) {
  for (const Key& key : keys) {
    if (!object.contains(key.name)) {
      return where + "no key \"" + key.name + "\"";
    }
  }
  return "";
}

// The workloads of a comparison on commands: each named once, each a command a user could have
// given (a program, then any arguments; no argument of a command line holds a NUL byte).
std::string read_workloads(const json& document, EarlierComparison& earlier) {
  const json& workloads = document.at("workloads");
  if (!workloads.is_array() || workloads.empty()) {
    return "workloads: not a list of the commands compared";
  }
  for (const json& entry : workloads) {
    if (!entry.is_object()) {
      return "a workload that is not an object";
    }
    const std::vector<Key> keys = {{"name", 4}, {"argv", 4}};
    if (std::string error = check_keys(entry, keys, earlier.format_version, "a workload: ");
        !error.empty()) {
      return error;
    }
    if (std::string error = check_every_key(entry, keys, "a workload: "); !error.empty()) {
      return error;
    }
    Workload workload;
    if (std::string error = read_user_text(entry.at("name"), workload.name); !error.empty()) {
      return "a workload's name: " + error;
    }
    if (workload.name.empty()) {
      return "a workload with an empty name";
    }
    const std::string where = "the workload " + quoted_excerpt(workload.name);
    const json& argv = entry.at("argv");
    if (!argv.is_array()) {
      return where + ": its argv is not a list";
    }
    for (const json& value : argv) {
      std::string argument;
      if (std::string error = read_user_text(value, argument); !error.empty()) {
        return where + ": an argument: " + error;
      }
      workload.argv.push_back(std::move(argument));
    }
    if (std::any_of(earlier.workloads.begin(), earlier.workloads.end(),
                    [&](const Workload& w) { return w.name == workload.name; })) {
      return where + " twice";
    }
    if (workload.argv.empty() || workload.argv.front().empty()) {
      return where + ": no program to run";
    }
    for (const std::string& argument : workload.argv) {
      if (argument.find('\0') != std::string::npos) {
        return where + ": an argument with a NUL byte, which no command line can hold";
      }
    }
    earlier.workloads.push_back(std::move(workload));
  }
  for (const Heap& heap : earlier.heaps) {
    if (is_saved(heap)) {
      return "the saved reports of " + heap.name + " in a comparison on commands";
    }
  }
  return "";
}

// One run of a command: its totals, which are its figures, and the output it kept.
std::string read_workload_run(const json& entry, const std::set<std::string>& outputs,
                              EarlierComparison& earlier,
                              std::set<std::pair<std::string, int>>& seen) {
  if (std::string error = check_keys(entry, WORKLOAD_RUN_KEYS, earlier.format_version, "a run: ");
      !error.empty()) {
    return error;
  }
  if (std::string error = check_every_key(entry, WORKLOAD_RUN_KEYS, "a run: "); !error.empty()) {
    return error;
  }
  RunRecord run;
  run.heap = entry.at("heap").get<std::string>();
  if (std::string error = read_user_text(entry.at("workload"), run.workload); !error.empty()) {
    return "a run's workload: " + error;
  }
  run.run = entry.at("run").get<int>();
  const std::string report_file = entry.at("report_file").get<std::string>();
  run.failure = entry.at("failure").is_null() ? "" : entry.at("failure").get<std::string>();
  run.cost = cost_of(entry.at("resources"));
  const auto heap = std::find_if(earlier.heaps.begin(), earlier.heaps.end(),
                                 [&](const Heap& h) { return h.name == run.heap; });
  if (heap == earlier.heaps.end()) {
    return "a run of " + quoted_excerpt(run.heap) + ", which is not one of its heaps";
  }
  if (std::none_of(earlier.workloads.begin(), earlier.workloads.end(),
                   [&](const Workload& w) { return w.name == run.workload; })) {
    return "a run of the workload " + quoted_excerpt(run.workload) +
           ", which is not one of its workloads";
  }
  const std::string where =
      "run " + std::to_string(run.run) + " of " + run.heap + " on " + quoted_excerpt(run.workload);
  if (run.run < 1 || run.run > most_runs_of(*heap, earlier)) {
    return where + ", beyond the " + std::to_string(most_runs_of(*heap, earlier)) +
           " runs it was given";
  }
  // The workload's name is made part of the key with a byte no name of a heap holds.
  if (!seen.insert({run.heap + '\n' + run.workload, run.run}).second) {
    return where + " twice";
  }
  if (!run.cost) {
    return where + ": resources missing, and they are its figures";
  }
  if (std::string error = check_cost(run.cost); !error.empty()) {
    return where + ": " + error;
  }
  const std::string prefix = "outputs/";
  run.report_file = report_file.rfind(prefix, 0) == 0 ? report_file.substr(prefix.size()) : "";
  if (!plain_output_name(run.report_file)) {
    return where + ": a report_file outside its outputs/ folder: " + quoted_excerpt(report_file);
  }
  if (!outputs.contains(run.report_file)) {
    return where + ": its output " + quoted_excerpt(report_file) + " is not in the folder";
  }
  earlier.runs.push_back(std::move(run));
  return "";
}

// One run of the document: its report re-read from the folder. Returns "" or what is wrong.
std::string read_run(ReportsFolder& reports, const json& entry, EarlierComparison& earlier,
                     std::set<std::pair<std::string, int>>& seen) {
  if (!entry.is_object()) {
    return "a run that is not an object";
  }
  if (std::string error = check_keys(entry, RUN_KEYS, earlier.format_version, "a run: ");
      !error.empty()) {
    return error;
  }
  RunRecord run;
  run.heap = entry.at("heap").get<std::string>();
  run.run = entry.at("run").get<int>();
  const std::string report_file = entry.at("report_file").get<std::string>();
  run.failure = entry.at("failure").is_null() ? "" : entry.at("failure").get<std::string>();
  run.cost = cost_of(entry.at("resources"));
  const auto heap = std::find_if(earlier.heaps.begin(), earlier.heaps.end(),
                                 [&](const Heap& h) { return h.name == run.heap; });
  if (heap == earlier.heaps.end()) {
    return "a run of " + quoted_excerpt(run.heap) + ", which is not one of its heaps";
  }
  const std::string where = "run " + std::to_string(run.run) + " of " + run.heap;
  if (run.run < 1 || run.run > most_runs_of(*heap, earlier)) {
    return where + ", beyond the " + std::to_string(most_runs_of(*heap, earlier)) +
           " runs it was given";
  }
  if (!seen.insert({run.heap, run.run}).second) {
    return where + " twice";
  }
  if (std::string error = check_cost(run.cost); !error.empty()) {
    return where + ": " + error;
  }
  if (run.cost.has_value() == is_saved(*heap)) {
    return where + ": resources " + (is_saved(*heap) ? "given for a saved report" : "missing");
  }
  if (!plain_report_name(report_file)) {
    return "a report_file outside its reports/ folder: " + quoted_excerpt(report_file);
  }
  run.report_file = run.heap + "-" + std::to_string(run.run) + ".txt";
  if (report_file != "reports/" + run.report_file) {
    return where + ": report_file " + quoted_excerpt(report_file) +
           ", where its report is reports/" + run.report_file;
  }
  std::string bytes;
  if (std::string error = read_kept_report(reports, run.report_file, bytes); !error.empty()) {
    return error;
  }
  run.report = parse_report(bytes);
  if (run.report.problems.empty() && run.failure.empty()) {
    if (std::string missing = missing_end(run.report); !missing.empty()) {
      run.report.problems.push_back(std::move(missing));
    }
  }
  if (!run.report.problems.empty()) {
    return (reports.path / run.report_file).string() + ": " + run.report.problems.front();
  }
  if (entry.contains("up_to") && !entry.at("up_to").is_null()) {
    run.up_to = entry.at("up_to").get<std::uint64_t>();
    if (std::string refusal = option_refusal("--up-to", std::to_string(*run.up_to));
        !refusal.empty()) {
      return where + ": up_to is no size a command line could give: " + refusal;
    }
    run.report = cut_at(run.report, *run.up_to);  // as the comparison counted it
  }
  if (std::string error = check_lines_agree(entry, run.report, report_file); !error.empty()) {
    return where + ": " + error;
  }
  if (std::string error = read_cycles(entry, run); !error.empty()) {
    return where + ": " + error;
  }
  earlier.reports.push_back({run.report_file, std::move(bytes)});
  earlier.runs.push_back(std::move(run));
  return "";
}

// The warm-up reports beside the runs', carried into the new folder. A whole comparison made
// every one; an interrupted one may lack the last.
std::string read_warmups(ReportsFolder& reports, EarlierComparison& earlier) {
  for (const Heap& heap : earlier.heaps) {
    for (int number = 1; !is_saved(heap) && number <= earlier.warmups; ++number) {
      const std::string name = heap.name + "-warmup-" + std::to_string(number) + ".txt";
      struct stat status {};
      if (!earlier.complete &&
          fstatat(reports.descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT) {
        continue;
      }
      std::string bytes;
      if (std::string error = read_kept_report(reports, name, bytes); !error.empty()) {
        return error;
      }
      // A warm-up that failed keeps its complete lines, as it did in the comparison.
      if (const ParsedReport report = parse_report(bytes); !report.problems.empty()) {
        return (reports.path / name).string() + ": " + report.problems.front();
      }
      earlier.reports.push_back({name, std::move(bytes)});
    }
  }
  return "";
}

// The settings, each within what its option allows.
std::string read_settings(const json& settings, EarlierComparison& earlier) {
  earlier.runs_per_heap = settings.at("runs").get<int>();
  earlier.warmups = settings.at("warmup").get<int>();
  earlier.seed = settings.at("seed").get<std::uint64_t>();
  earlier.timeout_seconds = settings.at("timeout_seconds").get<int>();
  for (const auto& [option, value] :
       {std::pair("--runs", earlier.runs_per_heap), std::pair("--warmup", earlier.warmups),
        std::pair("--timeout", earlier.timeout_seconds)}) {
    if (std::string refusal = option_refusal(option, std::to_string(value)); !refusal.empty()) {
      return "its settings are not a command line's: " + refusal;
    }
  }
  return "";
}

// The heaps of its context: each named as an option allows, none twice, the baseline among them.
std::string read_heaps(const json& document, EarlierComparison& earlier) {
  // Counted before the heaps are read into the context: each is held whole.
  if (const std::size_t heaps = document.at("context").at("heaps").size(); heaps > MOST_HEAPS) {
    return std::to_string(heaps) + " heaps, where a comparison has at most " +
           std::to_string(MOST_HEAPS);
  }
  document.at("context").get_to(earlier.context);
  std::set<std::string> names;
  for (const HeapContext& heap : earlier.context.heaps) {
    if (!valid_heap_name(heap.name)) {
      return "a heap named " + quoted_excerpt(heap.name);
    }
    if (std::string refusal = option_refusal("--heaps", heap.name); !refusal.empty()) {
      return "a heap that no command line could name: " + refusal;
    }
    if (!names.insert(heap.name).second) {
      return "the heap " + quoted_excerpt(heap.name) + " twice";
    }
    earlier.heaps.push_back(heap_of(heap));
  }
  if (earlier.heaps.empty()) {
    return "names no heap";
  }
  earlier.baseline = document.at("baseline").get<std::string>();
  if (!names.contains(earlier.baseline)) {
    return "its baseline " + quoted_excerpt(earlier.baseline) + " is not one of its heaps";
  }
  return "";
}

// The settings of the rounds, each one a command line could give, and their time a time.
std::string check_rounds_settings(const RoundsTaken& rounds) {
  // Judged together: --max-time goes only with --precision.
  std::vector<std::string> given;
  if (rounds.up_to) {
    given.insert(given.end(), {"--up-to", std::to_string(*rounds.up_to)});
  }
  if (rounds.precision_percent) {
    char percent[64];
    std::snprintf(percent, sizeof percent, "%.17g", *rounds.precision_percent);
    given.insert(given.end(), {"--precision", percent});
  }
  if (rounds.max_seconds) {
    given.insert(given.end(), {"--max-time", std::to_string(*rounds.max_seconds)});
  }
  if (const ParsedOptions parsed = parse_options(given); !parsed.options) {
    return "not a command line's: " + parsed.error;
  }
  if (!(rounds.seconds >= 0 && rounds.seconds <= LONGEST_RUN_SECONDS)) {
    return "seconds " + std::to_string(rounds.seconds) + ", more than any comparison takes";
  }
  return "";
}

// A whole comparison made every run it planned.
std::string check_whole(const EarlierComparison& earlier) {
  for (const Heap& heap : earlier.heaps) {
    for (const Workload& workload : earlier.workloads) {
      const auto runs =
          std::count_if(earlier.runs.begin(), earlier.runs.end(), [&](const RunRecord& run) {
            return run.heap == heap.name && run.workload == workload.name;
          });
      if (runs != most_runs_of(heap, earlier)) {
        return "it says complete, but " + heap.name + " has " + std::to_string(runs) + " of its " +
               std::to_string(most_runs_of(heap, earlier)) + " runs on " +
               quoted_excerpt(workload.name);
      }
    }
    if (!earlier.workloads.empty()) {
      continue;
    }
    const auto runs = std::count_if(earlier.runs.begin(), earlier.runs.end(),
                                    [&](const RunRecord& run) { return run.heap == heap.name; });
    if (runs != most_runs_of(heap, earlier)) {
      return "it says complete, but " + heap.name + " has " + std::to_string(runs) + " of its " +
             std::to_string(most_runs_of(heap, earlier)) + " runs";
    }
  }
  return "";
}

// The context's programs of the commands: one for each workload, in the workloads' order, under
// its name as the context wrote it (text that is not UTF-8 replaced, where the workloads keep
// it byte for byte: their name is taken); none for the sweep, and none in a folder written
// before they were recorded.
std::string read_workload_programs(EarlierComparison& earlier) {
  std::vector<WorkloadProgram>& programs = earlier.context.workload_programs;
  if (programs.empty()) {
    return "";
  }
  if (earlier.workloads.empty()) {
    return "context: workload_programs in a comparison that ran heapsweep, not commands";
  }
  if (programs.size() != earlier.workloads.size()) {
    return "context: " + std::to_string(programs.size()) + " workload_programs for " +
           std::to_string(earlier.workloads.size()) + " workloads";
  }
  const auto as_written = [](const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (as_written(programs[i].name) != as_written(earlier.workloads[i].name)) {
      return "context: workload_programs names " + quoted_excerpt(programs[i].name) +
             " where the workload is " + quoted_excerpt(earlier.workloads[i].name);
    }
    programs[i].name = earlier.workloads[i].name;
  }
  return "";
}

// The runs of a comparison on commands, each with its output in outputs/, every file of which
// is carried over.
std::string read_commands_runs(const std::filesystem::path& dir, const json& document,
                               EarlierComparison& earlier) {
  for (const char* key : {"workloads", "workload_summary", "workload_verdicts"}) {
    if (!document.contains(key)) {
      return std::string("no key \"") + key + "\", which format_version " +
             std::to_string(earlier.format_version) + " has";
    }
  }
  if (std::string error = read_workloads(document, earlier); !error.empty()) {
    return error;
  }
  if (std::string error = read_workload_programs(earlier); !error.empty()) {
    return error;
  }
  if (std::string error = read_kept_outputs(dir, earlier.outputs); !error.empty()) {
    return error;
  }
  std::set<std::string> outputs;
  for (const SavedCopy& output : earlier.outputs) {
    outputs.insert(output.file);
  }
  std::set<std::pair<std::string, int>> seen;
  for (const json& run : document.at("runs")) {
    if (!run.is_object()) {
      return "a run that is not an object";
    }
    if (std::string error = read_workload_run(run, outputs, earlier, seen); !error.empty()) {
      return error;
    }
  }
  return earlier.complete ? check_whole(earlier) : "";
}

std::string read_document(const std::filesystem::path& dir, const json& document,
                          EarlierComparison& earlier) {
  if (!document.is_object()) {
    return "not a results.json of this command: not an object";
  }
  const json& version = document.at("format_version");
  if (!version.is_number_unsigned() ||
      version.get<std::uint64_t>() < OLDEST_RESULTS_FORMAT_VERSION ||
      version.get<std::uint64_t>() > NEWEST_RESULTS_FORMAT_VERSION) {
    // Only a number is shown: the value could be anything.
    return "format_version " +
           (version.is_number_unsigned() ? version.dump() : std::string(version.type_name())) +
           ", where this command reads " + std::to_string(OLDEST_RESULTS_FORMAT_VERSION) + " to " +
           std::to_string(NEWEST_RESULTS_FORMAT_VERSION);
  }
  earlier.format_version = version.get<int>();
  if (std::string error = check_keys(document, TOP_KEYS, earlier.format_version, "");
      !error.empty()) {
    return error;
  }
  earlier.complete = document.at("complete").get<bool>();
  if (std::string error = read_explanation(document, earlier.explanation); !error.empty()) {
    return error;
  }
  if (std::string error = read_heaps(document, earlier); !error.empty()) {
    return error;
  }
  if (std::string error = read_settings(document.at("settings"), earlier); !error.empty()) {
    return error;
  }
  if (const auto rounds = document.find("rounds"); rounds != document.end() && !rounds->is_null()) {
    if (std::string error = read_rounds(*rounds, earlier.rounds); !error.empty()) {
      return error;
    }
    if (std::string error = check_rounds_settings(earlier.rounds); !error.empty()) {
      return "rounds: " + error;
    }
  }
  if (earlier.format_version >= COMMANDS_RESULTS_FORMAT_VERSION) {
    return read_commands_runs(dir, document, earlier);
  }
  ReportsFolder reports;
  if (std::string error = open_reports(dir, reports); !error.empty()) {
    return error;
  }
  std::set<std::pair<std::string, int>> seen;
  for (const json& run : document.at("runs")) {
    if (std::string error = read_run(reports, run, earlier, seen); !error.empty()) {
      return error;
    }
  }
  if (earlier.complete) {
    if (std::string error = check_whole(earlier); !error.empty()) {
      return error;
    }
  }
  if (std::string error = read_workload_programs(earlier); !error.empty()) {
    return error;
  }
  return read_warmups(reports, earlier);
}

}  // namespace

std::string read_results_folder(const std::filesystem::path& dir, EarlierComparison& earlier) {
  const std::filesystem::path file = dir / "results.json";
  json document;
  {
    std::string bytes;
    if (std::string error = read_json_file(file, bytes); !error.empty()) {
      return error;
    }
    if (std::string error = parse_bounded_json(bytes, document); !error.empty()) {
      return file.string() + ": " + error;
    }
  }
  try {
    if (std::string error = read_document(dir, document, earlier); !error.empty()) {
      return file.string() + ": " + error;
    }
  } catch (const json::exception& wrong) {
    return file.string() + ": not a results.json of this command: " + wrong.what();
  }
  return "";
}
