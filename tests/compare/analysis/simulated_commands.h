// Readings shaped like a command's runs, for the calibration of its verdicts: wall times with a
// slow run now and then, and peak memory in whole pages, mostly tied.
#ifndef HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SIMULATED_COMMANDS_H
#define HEAPSWEEP_TESTS_COMPARE_ANALYSIS_SIMULATED_COMMANDS_H

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "compare/analysis/mean_time.h"

// Wall time: log-normal about `seconds` with `spread` (0.03 for 3%), and with the chance
// `slow_share` a run that something else on the machine slowed by 1.2x to 2x.
struct WallShape {
  double seconds = 0.2;
  double spread = 0.03;
  double slow_share = 0.1;
};

inline std::vector<double> simulated_wall_times(const WallShape& shape, double scale,
                                                std::size_t runs, std::mt19937_64& random) {
  std::normal_distribution<double> noise(0, shape.spread);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> times;
  for (std::size_t i = 0; i < runs; ++i) {
    double t = shape.seconds * scale * std::exp(noise(random));
    if (unit(random) < shape.slow_share) {
      t *= 1.2 + 0.8 * unit(random);
    }
    times.push_back(t);
  }
  return times;
}

// Peak memory: `kib` plus a few pages in some runs. `extra_pages[k]` is the chance of k pages
// more; {1} reads the same page count in every run.
struct MemoryShape {
  double kib = 15000;
  std::vector<double> extra_pages = {0.7, 0.2, 0.1};
};

inline std::vector<double> simulated_peaks(const MemoryShape& shape, double scale, std::size_t runs,
                                           std::mt19937_64& random) {
  std::discrete_distribution<int> pages(shape.extra_pages.begin(), shape.extra_pages.end());
  // Whole pages, as the kernel counts them.
  const double base = std::round(shape.kib * scale / PAGE_KIB) * PAGE_KIB;
  std::vector<double> peaks;
  for (std::size_t i = 0; i < runs; ++i) {
    peaks.push_back(base + PAGE_KIB * pages(random));
  }
  return peaks;
}

// The ratio of geometric means that peaks of `baseline` over `heap` (scaled) converge to.
inline double true_peak_ratio(const MemoryShape& shape, double heap_scale) {
  double mean_log_b = 0;
  double mean_log_h = 0;
  const double base_b = std::round(shape.kib / PAGE_KIB) * PAGE_KIB;
  const double base_h = std::round(shape.kib * heap_scale / PAGE_KIB) * PAGE_KIB;
  double total = 0;
  for (const double p : shape.extra_pages) {
    total += p;
  }
  for (std::size_t k = 0; k < shape.extra_pages.size(); ++k) {
    const double w = shape.extra_pages[k] / total;
    mean_log_b += w * std::log(base_b + PAGE_KIB * static_cast<double>(k));
    mean_log_h += w * std::log(base_h + PAGE_KIB * static_cast<double>(k));
  }
  return std::exp(mean_log_b - mean_log_h);
}

// Wall times converge to the ratio of their scales: the slow runs come alike to both.
#endif
