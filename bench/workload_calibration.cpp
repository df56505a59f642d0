// The verdicts of a comparison on commands, wall time and peak memory, over simulated runs shaped
// like command runs (tests/compare/analysis/simulated_commands.h), through judge_readings and
// the clocks workload_measures.cpp gives them: false calls between identical heaps, power at a
// known ratio, and the coverage of the 95% interval. Usage: workload_calibration [COMPARISONS]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "compare/analysis/measures.h"
#include "compare/analysis/verdict.h"
#include "compare/analysis/workload_measures.h"
#include "tests/compare/analysis/simulated_commands.h"

namespace {

using Draw = std::function<std::pair<std::vector<double>, std::vector<double>>(std::mt19937_64&)>;

// Draws `comparisons` pairs of samples, the baseline's first, judges each pair and prints one row
// of rates. The generator is seeded anew on each call, so a row does not depend on the rows before
// it. At 10000 comparisons a true rate of 5% has a standard error of about 0.2 points.
void tally(const char* name, const Draw& draw, Measure measure, double true_ratio,
           int comparisons) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run.
  std::mt19937_64 random(7);
  int judged = 0;
  int called = 0;
  int covered = 0;
  for (int i = 0; i < comparisons; ++i) {
    const auto [b, h] = draw(random);
    const SizeVerdict v = judge_readings(0, b, h, clock_of(measure));
    // Without a ratio there is no interval to check, so the comparison counts only against the
    // first percentage: 9000 judged of 10000 with 450 called prints 90.0% and 5.0%.
    if (!v.ratio) {
      continue;
    }
    ++judged;
    // A call in either direction counts. At a true ratio of 1 this gives the false-call rate,
    // elsewhere the power, with any call the wrong way included.
    called += v.verdict == Verdict::FASTER || v.verdict == Verdict::SLOWER ? 1 : 0;
    covered += v.ratio->low <= true_ratio && true_ratio <= v.ratio->high ? 1 : 0;
  }
  std::printf("%-52s judged %5.1f%%  called %5.1f%%  coverage %5.1f%%\n", name,
              100.0 * judged / comparisons, 100.0 * called / judged, 100.0 * covered / judged);
}

}  // namespace

int main(int argc, char** argv) {
  const int comparisons = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::printf("%d comparisons each\n", comparisons);
  // Each run count gives 9 wall-time rows and 16 memory rows, 75 in all.
  for (const std::size_t runs : {std::size_t{5}, std::size_t{10}, std::size_t{30}}) {
    std::printf("runs %zu each\n", runs);
    for (const auto& [label, shape] :
         {std::pair("wall 3%, a tenth 1.2-2x slow", WallShape{}),
          std::pair("wall 1%, no slow runs", WallShape{0.2, 0.01, 0}),
          std::pair("wall 10%, a fifth 1.2-2x slow", WallShape{0.2, 0.10, 0.2})}) {
      for (const double ratio : {1.0, 1.05, 1.2}) {
        char name[96];
        std::snprintf(name, sizeof name, "  %s, %.2fx", label, ratio);
        tally(
            name,
            [&, shape = shape](std::mt19937_64& random) {
              // The ratio is baseline over heap, so it goes on the baseline's times while the
              // heap's stay at 1: 1.2 stands for a faster heap.
              return std::pair(simulated_wall_times(shape, ratio, runs, random),
                               simulated_wall_times(shape, 1, runs, random));
            },
            Measure::WALL_TIME, ratio, comparisons);
      }
    }
    for (const auto& [label, shape] :
         {std::pair("memory 15000 KiB, same pages every run", MemoryShape{15000, {1}}),
          std::pair("memory 15000 KiB, +0/1/2 pages 70/20/10%", MemoryShape{}),
          std::pair("memory 15000 KiB, +0..9 pages evenly",
                    MemoryShape{15000, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}),
          std::pair("memory 400 KiB, +0/1/2 pages 70/20/10%", MemoryShape{400, {0.7, 0.2, 0.1}})}) {
      for (const double scale : {1.0, 0.999, 0.99, 0.9}) {
        char name[96];
        std::snprintf(name, sizeof name, "  %s, heap x%.3f", label, scale);
        tally(
            name,
            [&, shape = shape](std::mt19937_64& random) {
              // Here the heap is the side scaled, so a smaller scale means a larger true ratio,
              // which true_peak_ratio works out for the coverage check.
              return std::pair(simulated_peaks(shape, 1, runs, random),
                               simulated_peaks(shape, scale, runs, random));
            },
            Measure::PEAK_MEMORY, true_peak_ratio(shape, scale), comparisons);
      }
    }
  }
  return 0;
}
