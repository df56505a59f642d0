// What a heap's runs cost the system, per run, as the median over its measured runs: the
// figures that tell why a heap is fast or slow (fresh pages faulted in by the kernel, or memory
// kept and used again).
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_RESOURCES_H
#define HEAPSWEEP_COMPARE_ANALYSIS_RESOURCES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"

struct HeapResources {
  std::string heap;
  int runs = 0;  // measured runs behind the medians
  double wall_seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  double peak_resident_kib = 0;
  double minor_faults = 0;
  double major_faults = 0;
  double voluntary_switches = 0;
  double involuntary_switches = 0;
  // The sizes the runs stopped after (--up-to, --precision), smallest and largest; nothing for a
  // run of the whole sweep. A capped run's costs are those of a sweep to its size alone.
  std::optional<std::uint64_t> smallest_up_to = std::nullopt;
  std::optional<std::uint64_t> largest_up_to = std::nullopt;
  bool some_whole = false;  // some run swept every size
};

// One entry per heap of `heap_order` whose runs' costs are known, in that order.
std::vector<HeapResources> resource_medians(const std::vector<std::string>& heap_order,
                                            const std::vector<RunRecord>& runs);

#endif
