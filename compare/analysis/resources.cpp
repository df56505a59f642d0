/*
 * Reduces the run records to one entry of medians per heap. For each name in the heap order, the
 * runs with a known cost are gathered, each cost figure is passed through the median helper, and
 * the sizes at which capped runs stopped are folded into a range.
 */
#include "compare/analysis/resources.h"

#include <algorithm>
#include <functional>

namespace {

// Each figure is ranked separately, so the medians in one entry may come from different runs.
double median_of(const std::vector<const RunRecord*>& runs,
                 const std::function<double(const RunRecord&)>& figure) {
  std::vector<double> values;
  values.reserve(runs.size());
  for (const RunRecord* run : runs) {
    values.push_back(figure(*run));
  }
  return spread_of(values).median;
}

}  // namespace

std::vector<HeapResources> resource_medians(const std::vector<std::string>& heap_order,
                                            const std::vector<RunRecord>& runs) {
  std::vector<HeapResources> medians;
  for (const std::string& heap : heap_order) {
    // Pointers into `runs`, which stays unchanged throughout, so no record is copied.
    std::vector<const RunRecord*> own;
    for (const RunRecord& run : runs) {
      if (run.heap == heap && run.cost) {
        own.push_back(&run);
      }
    }
    // Skipping here means median_of is never handed an empty list.
    if (own.empty()) {
      continue;
    }
    const auto as_double = [](auto value) { return static_cast<double>(value); };
    // Positional: the values must follow the field order of HeapResources; the cap fields keep
    // their defaults until the loop below.
    medians.push_back({
        heap,
        static_cast<int>(own.size()),
        median_of(own, [](const RunRecord& r) { return r.cost->wall_seconds; }),
        median_of(own, [](const RunRecord& r) { return r.cost->usage.user_seconds; }),
        median_of(own, [](const RunRecord& r) { return r.cost->usage.system_seconds; }),
        median_of(own,
                  [&](const RunRecord& r) { return as_double(r.cost->usage.peak_resident_kib); }),
        median_of(own, [&](const RunRecord& r) { return as_double(r.cost->usage.minor_faults); }),
        median_of(own, [&](const RunRecord& r) { return as_double(r.cost->usage.major_faults); }),
        median_of(own,
                  [&](const RunRecord& r) { return as_double(r.cost->usage.voluntary_switches); }),
        median_of(
            own, [&](const RunRecord& r) { return as_double(r.cost->usage.involuntary_switches); }),
    });
    HeapResources& added = medians.back();
    for (const RunRecord* run : own) {
      if (!run->up_to) {
        added.some_whole = true;
        continue;
      }
      // value_or seeds the range with the first cap: caps 64 then 16 give 64..64, then 16..64.
      added.smallest_up_to = std::min(added.smallest_up_to.value_or(*run->up_to), *run->up_to);
      added.largest_up_to = std::max(added.largest_up_to.value_or(*run->up_to), *run->up_to);
    }
  }
  return medians;
}
