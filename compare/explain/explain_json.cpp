/*
 * Writes an explanation as a JSON value and reads it back with checks on the figures, the heap
 * names and the order of the cycles. Each writing helper has a reading one that uses the same
 * keys, so the two must change together. On the way in, a FigureReader keeps the first bad figure
 * and returns 0 in its place, and the code that made the reader must look at its problem before it
 * keeps the entry. Bad values come back as a message, while a missing required key or a wrong type
 * leaves as an exception of the JSON library.
 */
#include "compare/explain/explain_json.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "compare/options.h"
#include "compare/read/excerpt.h"
#include "compare/read/report_parser.h"
#include "compare/results_json/results_json.h"

namespace {

using nlohmann::json;

// The format before explaining runs.
constexpr int FORMAT_WITHOUT_EXPLANATION = 1;

// Shared by the five memory system calls of cycles and of workloads; calls_of reads the pair back.
json calls_json(const CallCount& count) {
  return {{"calls", count.calls}, {"bytes", count.bytes}};
}

// Reads the figures of one explanation, as the companion writes them: every count a whole
// number from 0, every time a finite number from 0. The first figure that is not says so in
// `problem`; one that is no number at all is no results.json of this command, as before.
struct FigureReader {
  // Names the entry at the start of each message, so it has to be set before the first figure is
  // read.
  std::string owner;  // "the explanation of HEAP", or "the explanation"
  // Empty while the figures are good. Once set it is not replaced, so the message names the first
  // bad figure and not a later one.
  std::string problem;

  // The optional `call` only serves the message: a bad count inside "mmap" is named "mmap calls"
  // instead of just "calls", which five entries share.
  std::int64_t count(const json& entry, const char* field, const char* call = nullptr) {
    const json& value = entry.at(field);
    // The parser stores a non-negative integer as unsigned, so a value above INT64_MAX still
    // counts as an integer and would turn negative in the conversion below. The unsigned branch
    // compares it before converting; the signed one refuses values such as -1, and a fraction such
    // as 1.5 fails both.
    const bool whole = value.is_number_unsigned()
                           ? value.get<std::uint64_t>() <= std::uint64_t{INT64_MAX}
                           : value.is_number_integer() && value.get<std::int64_t>() >= 0;
    // Only numbers are refused with a message. A string or null falls through to the get below,
    // which throws for it.
    if (!whole && value.is_number()) {
      refuse(call == nullptr ? field : std::string(call) + " " + field, value, "a count");
      return 0;
    }
    return value.get<std::int64_t>();
  }

  // A difference of two counts, which the tracer's own stops taken back can leave below 0.
  std::int64_t signed_count(const json& entry, const char* field) {
    // Negative integers pass here, unlike in count; only fractions, other types and values too
    // large for a signed 64-bit integer are refused, all with a message instead of an exception.
    const json& value = entry.at(field);
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t{INT64_MAX})) {
      if (problem.empty()) {
        problem = owner + " has " + field + " " + value.dump() + ", not a whole number";
      }
      return 0;
    }
    return value.get<std::int64_t>();
  }

  double time(const json& entry, const char* field) {
    const json& value = entry.at(field);
    // Takes whole numbers as well as fractions, so 3 is read as 3.0; a value that is no number
    // throws here.
    const double number = value.get<double>();
    // The finite test is needed beside the comparison, because NaN is not less than 0 and would
    // pass it.
    if (!std::isfinite(number) || number < 0) {
      refuse(field, value, "a time");
      return 0;
    }
    return number;
  }

 private:
  // A user_us of -5 gives "OWNER has user_us -5, not a count from 0"; dump() shows the value as
  // JSON has it.
  void refuse(const std::string& field, const json& value, const char* what) {
    if (problem.empty()) {
      problem = owner + " has " + field + " " + value.dump() + ", not " + what + " from 0";
    }
  }
};

// The cast cannot change the value, since count returns only 0 to INT64_MAX. A byte total above
// that is refused, although the field itself is unsigned.
CallCount calls_of(const json& entry, const char* call, FigureReader& read) {
  const json& count = entry.at(call);
  return {read.count(count, "calls", call),
          static_cast<std::uint64_t>(read.count(count, "bytes", call))};
}

// A cycle without a clock value gets null and not 0, which would read back as a measured time of
// zero.
json cycle_json(const CycleCost& c) {
  return {{"block_size", c.block_size},
          {"minor_faults", c.minor_faults},
          {"major_faults", c.major_faults},
          {"voluntary_switches", c.voluntary_switches},
          {"involuntary_switches", c.involuntary_switches},
          {"user_us", c.user_us},
          {"system_us", c.system_us},
          {"mmap", calls_json(c.calls.mmap)},
          {"munmap", calls_json(c.calls.munmap)},
          {"madvise", calls_json(c.calls.madvise)},
          {"mremap", calls_json(c.calls.mremap)},
          {"brk", calls_json(c.calls.brk)},
          {"nanoseconds", c.nanoseconds ? json(*c.nanoseconds) : json(nullptr)}};
}

// Reads on after a bad figure, which then stands as 0, so the cycle means nothing until the caller
// has found read.problem empty.
CycleCost cycle_of(const json& entry, FigureReader& read) {
  CycleCost c;
  c.block_size = static_cast<std::uint64_t>(read.count(entry, "block_size"));
  c.minor_faults = read.count(entry, "minor_faults");
  c.major_faults = read.count(entry, "major_faults");
  c.voluntary_switches = read.signed_count(entry, "voluntary_switches");
  c.involuntary_switches = read.count(entry, "involuntary_switches");
  c.user_us = read.count(entry, "user_us");
  c.system_us = read.count(entry, "system_us");
  // Filled by position, so the order here must stay that of the members of the calls' type.
  c.calls = {calls_of(entry, "mmap", read), calls_of(entry, "munmap", read),
             calls_of(entry, "madvise", read), calls_of(entry, "mremap", read),
             calls_of(entry, "brk", read)};
  // An explanation written before the clock's values were kept has none.
  if (const auto found = entry.find("nanoseconds"); found != entry.end() && !found->is_null()) {
    c.nanoseconds = read.time(entry, "nanoseconds");
  }
  return c;
}

// Takes only the run's times and usage from the heap, not its name or cycles, which lets
// workload_json use it with an otherwise empty HeapExplanation.
json usage_json(const HeapExplanation& heap) {
  const ResourceUsage& u = heap.run_usage;
  return {{"wall_seconds", heap.wall_seconds},
          {"user_seconds", u.user_seconds},
          {"system_seconds", u.system_seconds},
          {"peak_rss_kib", u.peak_resident_kib},
          {"minor_faults", u.minor_faults},
          {"major_faults", u.major_faults},
          {"voluntary_switches", u.voluntary_switches},
          {"involuntary_switches", u.involuntary_switches}};
}

// Sets only wall_seconds and run_usage and leaves the heap's name and cycles alone. The switches
// here are totals of a run, not differences, so a negative voluntary count is refused, where a
// cycle may have one.
void read_usage(const json& entry, HeapExplanation& heap, FigureReader& read) {
  heap.wall_seconds = read.time(entry, "wall_seconds");
  ResourceUsage& u = heap.run_usage;
  u.user_seconds = read.time(entry, "user_seconds");
  u.system_seconds = read.time(entry, "system_seconds");
  u.peak_resident_kib = read.count(entry, "peak_rss_kib");
  u.minor_faults = read.count(entry, "minor_faults");
  u.major_faults = read.count(entry, "major_faults");
  u.voluntary_switches = read.count(entry, "voluntary_switches");
  u.involuntary_switches = read.count(entry, "involuntary_switches");
}

json workload_json(const WorkloadCost& c) {
  const HeapCalls& h = c.heap_calls;
  json entry = {{"heap", c.heap},
                {"workload", c.workload},
                {"heap_calls",
                 {{"malloc", h.malloc},
                  {"calloc", h.calloc},
                  {"realloc", h.realloc},
                  {"free", h.free},
                  {"aligned", h.aligned},
                  {"new", h.cpp_new},
                  {"delete", h.cpp_delete},
                  {"bytes_asked", h.bytes_asked}}},
                {"counted_processes", c.counted_processes},
                {"uncounted_processes", c.uncounted_processes},
                {"traced", c.traced},
                {"traced_processes", c.traced_processes}};
  // Untraced, the memory system calls are unknown, not none.
  entry["system_calls"] = c.traced ? json{{"mmap", calls_json(c.calls.mmap)},
                                          {"munmap", calls_json(c.calls.munmap)},
                                          {"madvise", calls_json(c.calls.madvise)},
                                          {"mremap", calls_json(c.calls.mremap)},
                                          {"brk", calls_json(c.calls.brk)}}
                                   : json(nullptr);
  // A carrier that gives usage_json the shape it takes, so that a workload's "run" has the same
  // keys as a heap's.
  HeapExplanation usage;
  usage.run_usage = c.usage;
  usage.wall_seconds = c.wall_seconds;
  entry["run"] = usage_json(usage);
  return entry;
}

// Names and flags are read directly and throw on a wrong type; the figures go through `read`, so
// the result may be used only once its problem is known to be empty.
WorkloadCost workload_of(const json& entry, FigureReader& read) {
  WorkloadCost c;
  c.heap = entry.at("heap").get<std::string>();
  c.workload = entry.at("workload").get<std::string>();
  const json& h = entry.at("heap_calls");
  // Filled by position as well: swapping two lines here would swap two counts without an error.
  c.heap_calls = {
      read.count(h, "malloc"),  read.count(h, "calloc"),
      read.count(h, "realloc"), read.count(h, "free"),
      read.count(h, "aligned"), read.count(h, "new"),
      read.count(h, "delete"),  static_cast<std::uint64_t>(read.count(h, "bytes_asked"))};
  // Counts of processes, which no run comes near INT_MAX of.
  const auto processes = [&](const char* field) {
    // A value such as 3000000000 fits the 64-bit count but not an int. It is reported, unless an
    // earlier problem stands, and then held at INT_MAX so that the cast stays in range.
    const std::int64_t value = read.count(entry, field);
    if (value > INT_MAX && read.problem.empty()) {
      read.problem = read.owner + " has " + field + " " + std::to_string(value) +
                     ", more processes than a run can start";
    }
    return static_cast<int>(std::min<std::int64_t>(value, INT_MAX));
  };
  c.counted_processes = processes("counted_processes");
  c.uncounted_processes = processes("uncounted_processes");
  c.traced = entry.at("traced").get<bool>();
  c.traced_processes = processes("traced_processes");
  // An untraced workload has null in "system_calls", on which looking up a call would throw. Its
  // calls keep their initial values, and `traced` tells the reader of the result that they are not
  // counts.
  if (c.traced) {
    const json& calls = entry.at("system_calls");
    c.calls = {calls_of(calls, "mmap", read), calls_of(calls, "munmap", read),
               calls_of(calls, "madvise", read), calls_of(calls, "mremap", read),
               calls_of(calls, "brk", read)};
  }
  HeapExplanation usage;
  read_usage(entry.at("run"), usage, read);
  c.usage = usage.run_usage;
  c.wall_seconds = usage.wall_seconds;
  return c;
}

// The "workloads" of a comparison on commands, each of a heap the document names and once per
// heap and workload.
std::string read_workloads(const json& document, const json& field, Explanation& explanation) {
  // The key is written only when there are workloads, so its absence is normal and not a problem.
  const auto found = field.find("workloads");
  if (found == field.end()) {
    return "";
  }
  const json& heaps = document.at("context").at("heaps");
  for (const json& entry : *found) {
    // A new reader per entry starts without a problem. The owner stays general, because the heap's
    // name has not been checked yet.
    FigureReader read{"the explanation of a workload", ""};
    WorkloadCost cost = workload_of(entry, read);
    if (!read.problem.empty()) {
      return read.problem;
    }
    // Comes before the other checks, whose messages print the name unquoted.
    if (!valid_heap_name(cost.heap)) {
      return "an explanation of a workload under a heap named " + quoted_excerpt(cost.heap);
    }
    if (std::none_of(heaps.begin(), heaps.end(),
                     [&](const json& h) { return h.at("name") == cost.heap; })) {
      return "an explanation of a workload under " + cost.heap + ", which is not one of its heaps";
    }
    // The pair has to be unique, not the workload alone: the same command under two heaps passes,
    // and a second entry for one of those heaps is refused.
    if (std::any_of(explanation.workloads.begin(), explanation.workloads.end(),
                    [&](const WorkloadCost& c) {
                      return c.heap == cost.heap && c.workload == cost.workload;
                    })) {
      return "the explanation of " + quoted_excerpt(cost.workload) + " under " + cost.heap +
             " comes twice";
    }
    explanation.workloads.push_back(std::move(cost));
  }
  return "";
}

}  // namespace

// An explanation that was tried but gave no heaps still becomes an object, so its notes survive
// the round trip; only one never tried becomes null, which read_explanation takes as no
// explanation.
json explanation_json(const Explanation& explanation) {
  if (!explanation.made) {
    return nullptr;
  }
  json heaps = json::array();
  for (const HeapExplanation& heap : explanation.heaps) {
    json cycles = json::array();
    for (const CycleCost& c : heap.cycles) {
      cycles.push_back(cycle_json(c));
    }
    heaps.push_back({{"heap", heap.heap}, {"run", usage_json(heap)}, {"cycles", cycles}});
  }
  json field = {
      {"time_step_us", explanation.time_step_us}, {"notes", explanation.notes}, {"heaps", heaps}};
  if (!explanation.workloads.empty()) {
    json workloads = json::array();
    for (const WorkloadCost& c : explanation.workloads) {
      workloads.push_back(workload_json(c));
    }
    field["workloads"] = workloads;
  }
  return field;
}

bool readable_format_version(const json& version) {
  // A version that is a string or a fraction is answered with false, not with an exception.
  if (!version.is_number_integer()) {
    return false;
  }
  const int number = version.get<int>();
  return number == RESULTS_FORMAT_VERSION || number == FORMAT_WITHOUT_EXPLANATION;
}

// Checks the time step, then each heap, then the workloads, and stops at the first problem. By
// then `explanation` may already hold the entries before it, so a caller that gets a message must
// not use what was filled in. A missing or null field leaves `explanation` as it was.
std::string read_explanation(const json& document, Explanation& explanation) {
  const auto field = document.find("explanation");
  if (field == document.end() || field->is_null()) {
    return "";
  }
  explanation.made = true;
  FigureReader whole{"the explanation", ""};
  explanation.time_step_us = whole.time(*field, "time_step_us");
  if (!whole.problem.empty()) {
    return whole.problem;
  }
  explanation.notes = field->at("notes").get<std::vector<std::string>>();
  for (const json& entry : field->at("heaps")) {
    HeapExplanation heap;
    heap.heap = entry.at("heap").get<std::string>();
    // The messages below print the name as it is, so a malformed one is turned away first and
    // shown only as a quoted excerpt.
    if (!valid_heap_name(heap.heap)) {
      return "an explanation of a heap named " + quoted_excerpt(heap.heap);
    }
    const json& heaps = document.at("context").at("heaps");
    if (std::none_of(heaps.begin(), heaps.end(),
                     [&](const json& h) { return h.at("name") == heap.heap; })) {
      return "an explanation of " + heap.heap + ", which is not one of its heaps";
    }
    if (std::any_of(explanation.heaps.begin(), explanation.heaps.end(),
                    [&](const HeapExplanation& h) { return h.heap == heap.heap; })) {
      return "the explanation of " + heap.heap + " comes twice";
    }
    FigureReader read{"the explanation of " + heap.heap, ""};
    read_usage(entry.at("run"), heap, read);
    if (!read.problem.empty()) {
      return read.problem;
    }
    for (const json& cycle : entry.at("cycles")) {
      heap.cycles.push_back(cycle_of(cycle, read));
      // Must come before the check of the size: a refused block_size reads as 0 and would be
      // reported as a size out of order, hiding the real cause.
      if (!read.problem.empty()) {
        return read.problem;
      }
      // The sweep's sizes, doubling from 1: anything else is no cycle of heapsweep.
      const std::uint64_t expected =
          heap.cycles.size() == 1 ? 1 : 2 * heap.cycles[heap.cycles.size() - 2].block_size;
      // The new cycle is already in the list, so size() - 2 is the one before it. After 1 and 2
      // the third must be 4; a list of 1, 2, 8 is refused with 8 "where 4 comes next". An empty
      // list of cycles passes.
      if (heap.cycles.back().block_size != expected || expected > LARGEST_BLOCK_SIZE) {
        return "the explanation of " + heap.heap + " has a cycle of block size " +
               std::to_string(heap.cycles.back().block_size) + " where " +
               std::to_string(expected) + " comes next";
      }
    }
    explanation.heaps.push_back(std::move(heap));
  }
  return read_workloads(document, *field, explanation);
}
