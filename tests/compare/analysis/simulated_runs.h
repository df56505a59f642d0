// Simulated runs of two heaps at one block size, read through a millisecond clock, for
// measuring the verdict's false calls, power and interval coverage.
#ifndef HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SIMULATED_RUNS_H
#define HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SIMULATED_RUNS_H

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

// One heap's cycle at one size: its mean time in ticks, the relative spread of a run's time
// (normal), and optionally runs slowed by a factor now and then, as on a loaded machine.
struct SimulatedHeap {
  double mean_ticks;
  double spread = 0.05;
  double slow_share = 0;   // the share of runs that are slowed
  double slow_factor = 1;  // by how much
};

// A run's reading: a cycle of d ticks starting at a random phase of the clock's tick reads
// floor(phase + d) whole ticks, as heapsweep's readings do.
inline std::vector<double> simulated_ticks(const SimulatedHeap& heap, std::size_t runs,
                                           std::mt19937_64& random) {
  std::normal_distribution<double> noise(0, heap.spread);
  std::uniform_real_distribution<double> unit(0, 1);
  // The slowed runs' factor is scaled down so that the mean stays at mean_ticks.
  const double scale = 1 / (1 + heap.slow_share * (heap.slow_factor - 1));
  std::vector<double> ticks;
  ticks.reserve(runs);
  for (std::size_t i = 0; i < runs; ++i) {
    double d = heap.mean_ticks * scale * (1 + noise(random));
    if (unit(random) < heap.slow_share) {
      d *= heap.slow_factor;
    }
    ticks.push_back(std::floor(unit(random) + std::max(0.0, d)));
  }
  return ticks;
}

#endif
