// Simulated un-rounded cycle times of one heap at one block size, shaped like the program's own
// readings on a loaded machine: a floor (the cycle plus one clock reading), a heavy right tail
// above it, a first-use cost that some runs pay and others not, and a slow run now and then.
#ifndef HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SIMULATED_CYCLES_H
#define HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SIMULATED_CYCLES_H

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

struct CycleShape {
  double floor_nanoseconds = 200;
  double body_nanoseconds = 100;  // the mean of the part above the floor
  double body_cv = 0.3;           // its coefficient of variation (log-normal: a right tail)
  double first_use_share = 0;     // runs that pay a first-use cost
  double first_use_nanoseconds = 0;
  double slow_share = 0;  // runs slowed as a whole, as by a preemption
  double slow_factor = 1;

  [[nodiscard]] double mean() const {
    return (floor_nanoseconds + body_nanoseconds + first_use_share * first_use_nanoseconds) *
           (1 + slow_share * (slow_factor - 1));
  }
};

// `runs` cycle times of `shape`, every one scaled by `scale`: a heap `scale` times slower has
// the same shape stretched, so its mean, median and every quantile are `scale` times as large.
inline std::vector<double> simulated_cycles(const CycleShape& shape, double scale, std::size_t runs,
                                            std::mt19937_64& random) {
  const double sigma = std::sqrt(std::log(1 + shape.body_cv * shape.body_cv));
  std::lognormal_distribution<double> body(std::log(shape.body_nanoseconds) - sigma * sigma / 2,
                                           sigma);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> cycles;
  cycles.reserve(runs);
  for (std::size_t i = 0; i < runs; ++i) {
    double t = shape.floor_nanoseconds + body(random);
    if (unit(random) < shape.first_use_share) {
      t += shape.first_use_nanoseconds;
    }
    if (unit(random) < shape.slow_share) {
      t *= shape.slow_factor;
    }
    cycles.push_back(t * scale);
  }
  return cycles;
}

// The coefficient of variation of one run's time with `shape`, by simulation.
inline double cv_of(const CycleShape& shape, std::mt19937_64& random) {
  const std::vector<double> c = simulated_cycles(shape, 1, 200000, random);
  double mean = 0;
  for (const double t : c) {
    mean += t;
  }
  mean /= static_cast<double>(c.size());
  double squares = 0;
  for (const double t : c) {
    squares += (t - mean) * (t - mean);
  }
  return std::sqrt(squares / static_cast<double>(c.size() - 1)) / mean;
}

#endif
