/*
 * Turns a finished comparison into the JSON text of its results, and reads back the one encoding
 * that needs care, text that may not be UTF-8. results_json walks the ResultsDocument and has one
 * small helper build the value for each record, then joins the parts under fixed keys and prints
 * them. A figure that was not measured becomes null and keeps its key, so a reader can tell
 * absence from zero. A comparison on commands goes the same way, after which add_workloads changes
 * the version and adds its own keys. user_text_json and read_user_text are inverses and must be
 * changed together.
 */
#include "compare/results_json/results_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "compare/context/context_format.h"
#include "compare/explain/explain_json.h"
#include "compare/export/cycle_time.h"
#include "compare/export/user_text.h"
#include "compare/results_json/rounds_json.h"

namespace {

using nlohmann::json;

// Both branches are made json explicitly, as the conditional operator needs one common type.
template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// The spread carries no unit of its own: the caller's key gives it, as in ticks or mb_per_s, or
// the unit field beside it in measure_summary_json.
json spread_json(const std::optional<Spread>& spread) {
  if (!spread) {
    return nullptr;
  }
  // nlohmann::json makes an object of a braced list when each element is a pair that starts with a
  // string; otherwise it would be an array. The other builders here rely on this too.
  return {{"median", spread->median}, {"min", spread->min}, {"max", spread->max}};
}

// Null for a report saved elsewhere, whose cost is unknown.
json cost_json(const std::optional<RunCost>& cost) {
  if (!cost) {
    return nullptr;
  }
  const ResourceUsage& u = cost->usage;
  return {{"wall_seconds", cost->wall_seconds},
          {"user_seconds", u.user_seconds},
          {"system_seconds", u.system_seconds},
          {"peak_rss_kib", u.peak_resident_kib},
          {"minor_faults", u.minor_faults},
          {"major_faults", u.major_faults},
          {"voluntary_switches", u.voluntary_switches},
          {"involuntary_switches", u.involuntary_switches}};
}

// The program's own cycle times, un-rounded, one per line (null for a cycle whose readings went
// backwards or jumped); null for a run that has none.
json cycles_json(const RunRecord& run) {
  if (run.cycle_nanoseconds.empty()) {
    return nullptr;
  }
  json cycles = json::array();
  for (const std::optional<double>& cycle : run.cycle_nanoseconds) {
    // A null holds its cycle's place, so that positions still count cycles: 12.5, no reading, 13.0
    // is written as [12.5, null, 13.0].
    cycles.push_back(cycle && std::isfinite(*cycle) ? json(*cycle) : json(nullptr));
  }
  return cycles;
}

// A run of a command has no report: its figures are its resources, its output is kept apart.
json workload_run_json(const RunRecord& run) {
  return {{"heap", run.heap},
          {"workload", user_text_json(run.workload)},
          {"run", run.run},
          {"report_file", "outputs/" + run.report_file},
          {"failure", run.failure.empty() ? json(nullptr) : json(run.failure)},
          {"resources", cost_json(run.cost)}};
}

// A non-empty workload name is what marks a run as a command's. Such a run must branch off before
// report_json, since it has no report to write.
json run_json(const RunRecord& run) {
  if (!run.workload.empty()) {
    return workload_run_json(run);
  }
  json entry = report_json(run.report);
  // The run's keys are merged into the report's own object, so lines, refused_block_size and
  // refusal sit beside them. A new key here must not reuse one of those names, as update would
  // overwrite it.
  entry.update({{"heap", run.heap},
                {"run", run.run},
                {"report_file", "reports/" + run.report_file},
                {"failure", run.failure.empty() ? json(nullptr) : json(run.failure)},
                {"up_to", or_null(run.up_to)},
                {"resources", cost_json(run.cost)},
                {"cycle_ns", cycles_json(run)}});
  return entry;
}

// A heap's mean time with its 95% interval; null ends where one run bounds nothing.
json time_json(const std::optional<TimeEstimate>& time) {
  if (!time) {
    return nullptr;
  }
  const auto finite = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
  // The field called ticks holds the mean in whatever unit the estimate was made: callers also
  // pass nanoseconds, seconds and KiB. The unit has to be told by the key the result is stored
  // under or by a unit field beside it.
  return {{"mean", time->ticks},        {"low", finite(time->low)},
          {"high", finite(time->high)}, {"runs", time->runs},
          {"resolved", time->resolved}, {"more_runs_needed", time->more_runs_needed}};
}

// The table's MB/s: from the time the table and the verdict rest on, where it is resolved.
json table_rate_json(const SizeSummary& s) {
  const std::optional<CycleTime> time = cycle_time_of(s);
  if (!time || !time->resolved) {
    return nullptr;
  }
  return megabytes_per_second_of(s.block_size, time->nanoseconds);
}

// Two rates are written: mb_per_s is the spread kept in the summary, mb_per_s_of_mean is worked
// out from a single resolved time. clock_word_of can return a null pointer, which is tested first
// because no JSON string can be built from one.
json summary_json(const SizeSummary& s) {
  return {{"heap", s.heap},
          {"block_size", s.block_size},
          {"completed_runs", s.completed_runs},
          {"timed_runs", s.timed_runs},
          {"refused_runs", s.refused_runs},
          {"ticks", spread_json(s.ticks)},
          {"mb_per_s", spread_json(s.megabytes_per_second)},
          {"mean_ticks", time_json(s.mean_ticks)},
          {"geometric_mean_ns", time_json(s.mean_nanoseconds)},
          {"mb_per_s_of_mean", table_rate_json(s)},
          {"verdict_clock", clock_word_of(s) != nullptr ? json(clock_word_of(s)) : json(nullptr)}};
}

// From wall_seconds on, the keys are the same as in cost_json, so a run's figures and its heap's
// can be read alike; rename them in both.
json resources_json(const HeapResources& r) {
  return {{"heap", r.heap},
          {"runs", r.runs},
          {"wall_seconds", r.wall_seconds},
          {"user_seconds", r.user_seconds},
          {"system_seconds", r.system_seconds},
          {"peak_rss_kib", r.peak_resident_kib},
          {"minor_faults", r.minor_faults},
          {"major_faults", r.major_faults},
          {"voluntary_switches", r.voluntary_switches},
          {"involuntary_switches", r.involuntary_switches}};
}

// The figures go null in groups: the ratio and its interval together, u with the rank of s.test,
// and p_value, exact, method and degrees_of_freedom with s.means. t is also null when it is not
// finite.
json verdict_json(const HeapVerdict& verdict) {
  json sizes = json::array();
  for (const SizeVerdict& s : verdict.by_size) {
    // Decides which pair of means is filled. On TICKS the two mean_ticks keys get the estimates
    // and the two geometric_mean_ns keys are null; on another clock it is the reverse.
    const bool on_ticks = s.clock == Clock::TICKS;
    sizes.push_back(
        {{"block_size", s.block_size},
         {"verdict", words_of(s.verdict)},
         {"ratio", s.ratio ? json(s.ratio->ratio) : json(nullptr)},
         {"ci_low", s.ratio ? json(s.ratio->low) : json(nullptr)},
         {"ci_high", s.ratio ? json(s.ratio->high) : json(nullptr)},
         {"u", s.test ? json(s.test->u) : json(nullptr)},
         {"p_value", s.means ? json(s.means->p_value) : json(nullptr)},
         {"exact", s.means ? json(false) : json(nullptr)},
         {"method", s.means ? json(verdict_method(s.clock)) : json(nullptr)},
         {"t", s.means && std::isfinite(s.means->t) ? json(s.means->t) : json(nullptr)},
         {"degrees_of_freedom", s.means ? json(s.means->degrees_of_freedom) : json(nullptr)},
         // One name per clock, so that no figure in ns sits under a name in ticks.
         {"baseline_mean_ticks", time_json(on_ticks ? s.baseline_time : std::nullopt)},
         {"heap_mean_ticks", time_json(on_ticks ? s.heap_time : std::nullopt)},
         {"baseline_geometric_mean_ns", time_json(on_ticks ? std::nullopt : s.baseline_time)},
         {"heap_geometric_mean_ns", time_json(on_ticks ? std::nullopt : s.heap_time)},
         {"more_runs_needed", s.more_runs_needed}});
  }
  return {{"heap", verdict.heap}, {"line", verdict.line}, {"sizes", sizes}};
}

// The unit applies to both spread and geometric_mean. Whatever is not WALL_TIME is labelled KiB,
// so a further measure needs its own case here and in measure_name.
json measure_summary_json(const MeasureSummary& s) {
  return {{"heap", s.heap},
          {"workload", user_text_json(s.workload)},
          {"measure", measure_name(s.measure)},
          {"unit", s.measure == Measure::WALL_TIME ? "seconds" : "KiB"},
          {"completed_runs", s.completed_runs},
          {"failed_runs", s.failed_runs},
          {"spread", spread_json(s.spread)},
          {"geometric_mean", time_json(s.mean)}};
}

// Wraps the same SizeVerdict as the sweep uses, but writes neither block_size nor u. The two means
// are in the measure's unit, and ci_high is null where the ratio has no finite upper end.
json measure_verdict_json(const MeasureVerdict& verdict) {
  const SizeVerdict& v = verdict.verdict;
  return {
      {"heap", verdict.heap},
      {"workload", user_text_json(verdict.workload)},
      {"measure", measure_name(verdict.measure)},
      {"verdict", words_of(v.verdict)},
      {"ratio", v.ratio ? json(v.ratio->ratio) : json(nullptr)},
      {"ci_low", v.ratio ? json(v.ratio->low) : json(nullptr)},
      {"ci_high", v.ratio && std::isfinite(v.ratio->high) ? json(v.ratio->high) : json(nullptr)},
      {"p_value", v.means ? json(v.means->p_value) : json(nullptr)},
      {"method", v.means ? json(verdict_method(v.clock)) : json(nullptr)},
      {"t", v.means && std::isfinite(v.means->t) ? json(v.means->t) : json(nullptr)},
      {"degrees_of_freedom", v.means ? json(v.means->degrees_of_freedom) : json(nullptr)},
      {"baseline_geometric_mean", time_json(v.baseline_time)},
      {"heap_geometric_mean", time_json(v.heap_time)},
      {"more_runs_needed", v.more_runs_needed}};
}

// What a comparison on commands adds to the document.
void add_workloads(json& document, const ResultsDocument& d) {
  // d.workloads is dereferenced unchecked, so the caller must have made sure that it is not null.
  json workloads = json::array();
  for (const Workload& workload : *d.workloads) {
    json argv = json::array();
    for (const std::string& argument : workload.argv) {
      // Arguments are encoded one by one, so a single one that is not UTF-8 leaves the others
      // readable.
      argv.push_back(user_text_json(argument));
    }
    workloads.push_back({{"name", user_text_json(workload.name)}, {"argv", argv}});
  }
  json summary = json::array();
  for (const MeasureSummary& s : d.analysis.workload_summaries) {
    summary.push_back(measure_summary_json(s));
  }
  json verdicts = json::array();
  for (const MeasureVerdict& v : d.analysis.workload_verdicts) {
    verdicts.push_back(measure_verdict_json(v));
  }
  // Replaces the version results_json has already set. The document's other keys stay, and the
  // workload results go under names of their own.
  document["format_version"] = COMMANDS_RESULTS_FORMAT_VERSION;
  document["workloads"] = workloads;
  document["workload_summary"] = summary;
  document["workload_verdicts"] = verdicts;
}

}  // namespace

// Keeps the exact bytes of text that JSON cannot hold. The bytes 61 ff are not UTF-8 and become
// {"hex": "61ff"}; written as a plain string, the ff would be lost to a replacement character in
// the final dump.
json user_text_json(const std::string& text) {
  if (is_utf8(text)) {
    return text;
  }
  static const char* const DIGITS = "0123456789abcdef";
  std::string hex;
  for (const char c : text) {
    // char may be signed, and a byte such as ff would then be negative and index before the start
    // of DIGITS.
    const auto byte = static_cast<unsigned char>(c);
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 0xf];
  }
  return {{"hex", hex}};
}

// Returns "" on success or what is wrong. On failure text may already hold part of the decoded
// bytes, so use it only after an empty return.
std::string read_user_text(const json& value, std::string& text) {
  if (value.is_string()) {
    text = value.get<std::string>();
    return "";
  }
  const auto digit = [](char c) {
    // Gives 0 to 15, or -1 for anything else. Capitals are refused, as user_text_json never writes
    // them.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
      !value.at("hex").is_string()) {
    return "neither text nor {\"hex\": ...}";
  }
  const auto& hex = value.at("hex").get_ref<const std::string&>();
  text.clear();
  // Comparing i + 1 with the size leaves an odd last digit unread and avoids wrapping below zero
  // on an empty string.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (digit(hex[i]) < 0 || digit(hex[i + 1]) < 0) {
      break;
    }
    text += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  }
  // One length check catches both faults: "61f" and "61zz" each decode to one byte, and 2 is
  // neither 3 nor 4.
  if (text.size() * 2 != hex.size()) {
    return "hex that is not pairs of lower-case hexadecimal digits";
  }
  // Text that is UTF-8 is written as text: hex of it is no results.json of this command.
  if (is_utf8(text)) {
    return "in hex, but UTF-8 text, which is written as text";
  }
  return "";
}

const char* measure_name(Measure measure) {
  return measure == Measure::WALL_TIME ? "wall time" : "peak memory";
}

// A line without a figure keeps its block_size with null beside it, and the lines stay in the
// report's order.
nlohmann::json report_json(const ParsedReport& report) {
  json lines = json::array();
  for (const ReportLine& line : report.lines) {
    lines.push_back({{"block_size", line.block_size},
                     {"ticks", or_null(line.ticks)},
                     {"mb_per_s", or_null(line.megabytes_per_second)}});
  }
  return {{"lines", lines},
          {"refused_block_size", or_null(report.refused_block_size)},
          {"refusal", or_null(report.refusal)}};
}

std::string results_json(const ResultsDocument& d) {
  json heaps = json::array();
  for (const Heap& heap : d.heaps) {
    // The object the program's malloc resolved to in its runs, as the probe found it.
    json malloc_from = nullptr;
    // Heaps are matched to the probe's findings by name. Without a match malloc_from stays null;
    // with several, the last one counts.
    for (const HeapContext& seen : d.context.heaps) {
      malloc_from = seen.name == heap.name ? or_null(seen.malloc_from) : malloc_from;
    }
    heaps.push_back({{"name", heap.name},
                     {"library", heap.library.empty() ? json(nullptr) : json(heap.library)},
                     {"malloc_from", malloc_from}});
  }
  json runs = json::array();
  for (const RunRecord& run : d.runs) {
    runs.push_back(run_json(run));
  }
  json summary = json::array();
  for (const SizeSummary& s : d.analysis.summaries) {
    summary.push_back(summary_json(s));
  }
  json resources = json::array();
  for (const HeapResources& r : d.resources) {
    resources.push_back(resources_json(r));
  }
  json verdicts = json::array();
  for (const HeapVerdict& v : d.analysis.verdicts) {
    verdicts.push_back(verdict_json(v));
  }
  json context;
  to_json(context, d.context);
  // Without an explanation a default one is written, so the key is present either way.
  const json explanation =
      explanation_json(d.explanation != nullptr ? *d.explanation : Explanation{});
  // The order here does not reach the output: nlohmann::json keeps an object's keys sorted by
  // name.
  json document = {{"format_version", RESULTS_FORMAT_VERSION},
                   {"complete", d.complete},
                   {"context", context},
                   {"baseline", d.analysis.baseline},
                   {"settings",
                    {{"runs", d.runs_per_heap},
                     {"warmup", d.warmups},
                     {"seed", d.seed},
                     {"timeout_seconds", d.timeout_seconds}}},
                   {"rounds", d.rounds != nullptr ? rounds_json(*d.rounds) : json(nullptr)},
                   {"heaps", heaps},
                   {"runs", runs},
                   {"summary", summary},
                   {"resources", resources},
                   {"verdicts", verdicts},
                   {"explanation", explanation}};
  // Without workloads the document stays a sweep's, with RESULTS_FORMAT_VERSION.
  if (d.workloads != nullptr && !d.workloads->empty()) {
    add_workloads(document, d);
  }
  // By default dump throws on a string that is not UTF-8. With replace, a stray byte in a string
  // not passed through user_text_json, such as a failure, becomes a replacement character and the
  // results are still written.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
