// What the explaining runs found: per heap and per block size, what one allocate, fill and
// release cycle cost the system.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLANATION_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLANATION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/explain/memory_calls.h"
#include "compare/explain/workload_explanation.h"
#include "compare/run/resource_usage.h"

// One cycle: the differences of getrusage between the clock readings around it, and the
// memory system calls made between them.
struct CycleCost {
  std::uint64_t block_size = 0;
  std::int64_t minor_faults = 0;
  std::int64_t major_faults = 0;
  std::int64_t voluntary_switches = 0;
  std::int64_t involuntary_switches = 0;
  std::int64_t user_us = 0;
  std::int64_t system_us = 0;
  MemoryCalls calls;
  // The cycle's time from the clock's un-rounded values that the program got, traced: the
  // tracer's stops at its memory calls and the library's getrusage lie inside it. Nothing where
  // the values went backwards, or for an explanation saved without them.
  std::optional<double> nanoseconds = std::nullopt;
};

struct HeapExplanation {
  std::string heap;
  std::vector<CycleCost> cycles;  // in the order of the sweep, smallest size first
  ResourceUsage run_usage;        // wait4's for the whole explaining run
  double wall_seconds = 0;        // of the explaining run, tracing included
};

struct Explanation {
  bool made = false;  // explaining runs were tried: not with --no-explain
  std::vector<HeapExplanation> heaps;
  // The smallest step seen in getrusage's user plus system time on this machine, in
  // microseconds: a cycle's time is no finer than this. 0 when unmeasured.
  double time_step_us = 0;
  std::vector<std::string> notes;  // why a heap, or all of them, went unexplained
  // A comparison on commands: per workload in the order given, then per heap; the sweep's
  // `heaps` stay empty.
  std::vector<WorkloadCost> workloads = {};
};

// The bytes of one page, which a fresh fault brings in.
inline constexpr std::uint64_t PAGE_BYTES = 4096;

#endif
