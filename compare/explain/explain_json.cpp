#include "compare/explain/explain_json.h"

#include <algorithm>

#include "compare/options.h"
#include "compare/read/excerpt.h"
#include "compare/read/report_parser.h"
#include "compare/results_json/results_json.h"

namespace {

using nlohmann::json;

// The format before explaining runs.
constexpr int FORMAT_WITHOUT_EXPLANATION = 1;

json calls_json(const CallCount& count) {
  return {{"calls", count.calls}, {"bytes", count.bytes}};
}

CallCount calls_of(const json& entry) {
  return {entry.at("calls").get<std::int64_t>(), entry.at("bytes").get<std::uint64_t>()};
}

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
          {"brk", calls_json(c.calls.brk)}};
}

CycleCost cycle_of(const json& entry) {
  CycleCost c;
  c.block_size = entry.at("block_size").get<std::uint64_t>();
  c.minor_faults = entry.at("minor_faults").get<std::int64_t>();
  c.major_faults = entry.at("major_faults").get<std::int64_t>();
  c.voluntary_switches = entry.at("voluntary_switches").get<std::int64_t>();
  c.involuntary_switches = entry.at("involuntary_switches").get<std::int64_t>();
  c.user_us = entry.at("user_us").get<std::int64_t>();
  c.system_us = entry.at("system_us").get<std::int64_t>();
  c.calls = {calls_of(entry.at("mmap")), calls_of(entry.at("munmap")),
             calls_of(entry.at("madvise")), calls_of(entry.at("mremap")),
             calls_of(entry.at("brk"))};
  return c;
}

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

void read_usage(const json& entry, HeapExplanation& heap) {
  heap.wall_seconds = entry.at("wall_seconds").get<double>();
  ResourceUsage& u = heap.run_usage;
  u.user_seconds = entry.at("user_seconds").get<double>();
  u.system_seconds = entry.at("system_seconds").get<double>();
  u.peak_resident_kib = entry.at("peak_rss_kib").get<std::int64_t>();
  u.minor_faults = entry.at("minor_faults").get<std::int64_t>();
  u.major_faults = entry.at("major_faults").get<std::int64_t>();
  u.voluntary_switches = entry.at("voluntary_switches").get<std::int64_t>();
  u.involuntary_switches = entry.at("involuntary_switches").get<std::int64_t>();
}

}  // namespace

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
  return {
      {"time_step_us", explanation.time_step_us}, {"notes", explanation.notes}, {"heaps", heaps}};
}

bool readable_format_version(const json& version) {
  if (!version.is_number_integer()) {
    return false;
  }
  const int number = version.get<int>();
  return number == RESULTS_FORMAT_VERSION || number == FORMAT_WITHOUT_EXPLANATION;
}

std::string read_explanation(const json& document, Explanation& explanation) {
  const auto field = document.find("explanation");
  if (field == document.end() || field->is_null()) {
    return "";
  }
  explanation.made = true;
  explanation.time_step_us = field->at("time_step_us").get<double>();
  explanation.notes = field->at("notes").get<std::vector<std::string>>();
  for (const json& entry : field->at("heaps")) {
    HeapExplanation heap;
    heap.heap = entry.at("heap").get<std::string>();
    if (!valid_heap_name(heap.heap)) {
      return "an explanation of a heap named " + quoted_excerpt(heap.heap);
    }
    const json& heaps = document.at("context").at("heaps");
    if (std::none_of(heaps.begin(), heaps.end(),
                     [&](const json& h) { return h.at("name") == heap.heap; })) {
      return "an explanation of " + heap.heap + ", which is not one of its heaps";
    }
    read_usage(entry.at("run"), heap);
    for (const json& cycle : entry.at("cycles")) {
      heap.cycles.push_back(cycle_of(cycle));
      // The sweep's sizes, doubling from 1: anything else is no cycle of heapsweep.
      const std::uint64_t expected =
          heap.cycles.size() == 1 ? 1 : 2 * heap.cycles[heap.cycles.size() - 2].block_size;
      if (heap.cycles.back().block_size != expected || expected > LARGEST_BLOCK_SIZE) {
        return "the explanation of " + heap.heap + " has a cycle of block size " +
               std::to_string(heap.cycles.back().block_size) + " where " +
               std::to_string(expected) + " comes next";
      }
    }
    explanation.heaps.push_back(std::move(heap));
  }
  return "";
}
