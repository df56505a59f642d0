// How a comparison's rounds went: the sizes its runs stopped at, each heap's address-space
// limit for them, and under --precision where each size stood when the rounds stopped.
#ifndef HEAPSWEEP_COMPARE_RUN_ROUNDS_TAKEN_H
#define HEAPSWEEP_COMPARE_RUN_ROUNDS_TAKEN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/stopping.h"

// The limit under which `heap`'s runs stopped after `up_to`; nothing where no limit below a
// full run let them reach it, so that they ran uncapped and were cut there.
struct HeapLimit {
  std::string heap;
  std::uint64_t up_to = 0;
  std::optional<std::uint64_t> limit_bytes;
};

struct RoundsTaken {
  std::optional<std::uint64_t> up_to;       // --up-to
  std::optional<double> precision_percent;  // --precision
  std::optional<int> max_seconds;           // --max-time, or its default under --precision
  int rounds = 0;                           // measured rounds run
  double seconds = 0;                       // their wall time, trials of limits included
  std::vector<HeapLimit> limits;
  std::optional<Stop> stop;         // under --precision: why the rounds ended
  std::vector<SizeProgress> sizes;  // and where each size stood then
};

#endif
