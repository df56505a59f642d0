// How a comparison's rounds went: the size its runs stopped at, and under --precision where each
// size stood when the rounds stopped.
#ifndef HEAPSWEEP_COMPARE_RUN_ROUNDS_TAKEN_H
#define HEAPSWEEP_COMPARE_RUN_ROUNDS_TAKEN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/stopping.h"

struct RoundsTaken {
  std::optional<std::uint64_t> up_to;       // --up-to
  std::optional<double> precision_percent;  // --precision
  std::optional<int> max_seconds;           // --max-time, or its default under --precision
  int rounds = 0;                           // measured rounds run
  double seconds = 0;                       // their wall time
  std::optional<Stop> stop;                 // under --precision: why the rounds ended
  std::vector<SizeProgress> sizes;          // and where each size stood then
};

#endif
