#include "compare/results_json/results_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "compare/context/context_format.h"
#include "compare/options.h"
#include "compare/read/excerpt.h"
#include "compare/read/report_file.h"
#include "compare/read/report_parser.h"
#include "compare/results_json/results_json.h"
#include "compare/run/address_limit.h"

namespace {

using nlohmann::json;

// results.json is larger than a report, but not without bound: a thousand runs of 32 lines.
constexpr std::size_t LARGEST_RESULTS_FILE = std::size_t{64} * 1024 * 1024;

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

std::string read_json_file(const std::filesystem::path& file, std::string& bytes) {
  std::error_code failed;
  const std::uintmax_t size = std::filesystem::file_size(file, failed);
  if (failed) {
    return "cannot read " + file.string() + ": " + failed.message();
  }
  if (size > LARGEST_RESULTS_FILE) {
    return file.string() + ": larger than any results.json this command writes";
  }
  std::string error;
  bytes.clear();
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) {
    return "cannot read " + file.string() + ": " + std::strerror(errno);
  }
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    bytes.append(chunk, got);
  }
  if (std::ferror(in) != 0) {
    error = "cannot read " + file.string() + ": " + std::strerror(errno);
  }
  std::fclose(in);
  return error;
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

Heap heap_of(const HeapContext& context) {
  return {context.name, context.preloaded ? context.library.value_or("") : "", context.settings,
          context.variant_of, context.saved_reports};
}

// One run of the document: its report re-read from the folder. Returns "" or what is wrong.
std::string read_run(const std::filesystem::path& dir, const json& entry,
                     EarlierComparison& earlier) {
  RunRecord run;
  run.heap = entry.at("heap").get<std::string>();
  run.run = entry.at("run").get<int>();
  const std::string report_file = entry.at("report_file").get<std::string>();
  run.failure = entry.at("failure").is_null() ? "" : entry.at("failure").get<std::string>();
  run.cost = cost_of(entry.at("resources"));
  if (std::none_of(earlier.heaps.begin(), earlier.heaps.end(),
                   [&](const Heap& heap) { return heap.name == run.heap; })) {
    return "a run of " + quoted_excerpt(run.heap) + ", which is not one of its heaps";
  }
  if (!plain_report_name(report_file)) {
    return "a report_file outside its reports/ folder: " + quoted_excerpt(report_file);
  }
  run.report_file = report_file.substr(std::string("reports/").size());
  std::string bytes;
  const std::string path = (dir / report_file).string();
  if (std::string error = read_report_file(path, FollowLinks::NO, bytes); !error.empty()) {
    return error;
  }
  run.report = parse_report(bytes);
  if (run.report.problems.empty() && run.failure.empty()) {
    if (std::string missing = missing_end(run.report); !missing.empty()) {
      run.report.problems.push_back(std::move(missing));
    }
  }
  if (!run.report.problems.empty()) {
    return path + ": " + run.report.problems.front();
  }
  if (entry.contains("up_to") && !entry.at("up_to").is_null()) {
    run.up_to = entry.at("up_to").get<std::uint64_t>();
    run.report = cut_at(run.report, *run.up_to);  // as the comparison counted it
  }
  earlier.reports.push_back({run.report_file, bytes});
  earlier.runs.push_back(std::move(run));
  return "";
}

}  // namespace

std::string read_results_folder(const std::filesystem::path& dir, EarlierComparison& earlier) {
  const std::filesystem::path file = dir / "results.json";
  std::string bytes;
  if (std::string error = read_json_file(file, bytes); !error.empty()) {
    return error;
  }
  const json document = json::parse(bytes, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return file.string() + ": not JSON";
  }
  try {
    if (document.at("format_version") != RESULTS_FORMAT_VERSION) {
      return file.string() + ": format_version " + document.at("format_version").dump() +
             ", where this command reads " + std::to_string(RESULTS_FORMAT_VERSION);
    }
    document.at("context").get_to(earlier.context);
    for (const HeapContext& heap : earlier.context.heaps) {
      if (!valid_heap_name(heap.name)) {
        return file.string() + ": a heap named " + quoted_excerpt(heap.name);
      }
      earlier.heaps.push_back(heap_of(heap));
    }
    earlier.baseline = document.at("baseline").get<std::string>();
    const json& settings = document.at("settings");
    earlier.runs_per_heap = settings.at("runs").get<int>();
    earlier.warmups = settings.at("warmup").get<int>();
    earlier.seed = settings.at("seed").get<std::uint64_t>();
    earlier.timeout_seconds = settings.at("timeout_seconds").get<int>();
    earlier.complete = document.at("complete").get<bool>();
    for (const json& run : document.at("runs")) {
      if (std::string error = read_run(dir, run, earlier); !error.empty()) {
        return file.string() + ": " + error;
      }
    }
  } catch (const json::exception& wrong) {
    return file.string() + ": not a results.json of this command: " + wrong.what();
  }
  if (earlier.heaps.empty()) {
    return file.string() + ": names no heap";
  }
  return "";
}
