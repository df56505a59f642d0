// Runs of heapsweep made up from tick counts, for the stopping rule and its simulations.
#ifndef HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SYNTHETIC_RUNS_H
#define HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SYNTHETIC_RUNS_H

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compare/analysis/statistics.h"

// One run: its lines as (block size, ticks), smallest first, and a refusal after them.
inline RunRecord synthetic_run(const std::string& heap, int number,
                               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& lines,
                               std::optional<std::uint64_t> refused = std::nullopt) {
  RunRecord run;
  run.heap = heap;
  run.run = number;
  for (const auto& [size, ticks] : lines) {
    ReportLine line;
    line.block_size = size;
    if (ticks > 0) {
      line.ticks = ticks;
      line.megabytes_per_second = size * 1000 / ticks / 1000000;
    }
    run.report.lines.push_back(line);
  }
  run.report.refused_block_size = refused;
  if (refused) {
    run.report.refusal = "malloc(): #12. Cannot allocate memory";
  }
  return run;
}

// A reading of the clock around a cycle of `ticks` ticks that starts at a random phase of the
// tick: floor(phase + ticks), as heapsweep's whole-tick clock reads it.
inline std::uint64_t read_ticks(double ticks, std::mt19937_64& random) {
  const double phase = static_cast<double>(random() >> 11) * 0x1.0p-53;
  return static_cast<std::uint64_t>(std::floor(phase + std::max(0.0, ticks)));
}

// A normal deviate from the generator's own bits (Box-Muller), the same on every build.
inline double normal_deviate(std::mt19937_64& random) {
  const double u = (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53;
  const double v = static_cast<double>(random() >> 11) * 0x1.0p-53;
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

#endif
