// The gate of --fail-if-slower over simulated comparisons, through judge_readings and
// judge_gate: how often it fails a comparison of identical heaps (an A/A) and how often it
// fails one whose heap is truly slower, at every size or at one, for a sweep of SIZES sizes of
// RUNS runs each, cycle times shaped like the program's own (simulated_cycles.h).
// Run on demand: build/bench/bench/gate_calibration [comparisons per cell, default 1000];
// tests/compare/gate_test.cpp asserts a smaller sample of the A/A and the power.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/verdict.h"
#include "compare/gate/slower_findings.h"
#include "tests/compare/analysis/simulated_cycles.h"

namespace {

struct Cell {
  const char* what;
  CycleShape shape;
  double slowdown;     // the heap's time over the baseline's, where it is slower
  bool at_every_size;  // else at the largest size alone
};

// One comparison: the baseline and one heap at `sizes` sizes of `runs` runs each.
Analysis simulated_comparison(const Cell& cell, int sizes, std::size_t runs,
                              std::mt19937_64& random) {
  Analysis analysis{{"old", "new"}, "old", {}, {}};
  HeapVerdict verdict{"new", {}, ""};
  for (int size = 0; size < sizes; ++size) {
    const bool slower = cell.at_every_size || size + 1 == sizes;
    const std::vector<double> baseline = simulated_cycles(cell.shape, 1, runs, random);
    const std::vector<double> heap =
        simulated_cycles(cell.shape, slower ? cell.slowdown : 1, runs, random);
    verdict.by_size.push_back(
        judge_readings(std::uint64_t{1} << size, baseline, heap, Clock::NANOSECONDS));
  }
  analysis.verdicts.push_back(verdict);
  return analysis;
}

// "  3.1% +-0.5%": a share of the comparisons with its binomial standard error.
std::string share_text(int count, int comparisons) {
  const double share = static_cast<double>(count) / comparisons;
  char text[64];
  std::snprintf(text, sizeof text, "%6.1f%% +-%4.1f%%", 100 * share,
                100 * std::sqrt(share * (1 - share) / comparisons));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int comparisons = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 1000;
  const double margin = 3;
  CycleShape quiet;
  CycleShape loaded;
  loaded.first_use_share = 0.3;
  loaded.first_use_nanoseconds = 150;
  loaded.slow_share = 0.1;
  loaded.slow_factor = 3;
  const std::vector<Cell> cells = {{"A/A, quiet", quiet, 1, true},
                                   {"A/A, loaded", loaded, 1, true},
                                   {"1.03x everywhere, quiet", quiet, 1.03, true},
                                   {"1.10x everywhere, quiet", quiet, 1.10, true},
                                   {"1.10x everywhere, loaded", loaded, 1.10, true},
                                   {"1.25x at one size, quiet", quiet, 1.25, false},
                                   {"1.25x at one size, loaded", loaded, 1.25, false},
                                   {"2x everywhere, loaded", loaded, 2, true}};
  std::mt19937_64 random(22);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  // Failed: by the gate; on intervals alone: by each size's 95% interval beyond the margin,
  // without the family's level.
  std::printf("%-28s %5s %5s %15s %15s\n", "cell", "sizes", "runs", "failed", "on intervals alone");
  for (const int sizes : {1, 21, 32}) {
    for (const std::size_t runs : {std::size_t{10}, std::size_t{30}}) {
      for (const Cell& cell : cells) {
        int failed = 0;
        int failed_on_intervals = 0;
        for (int i = 0; i < comparisons; ++i) {
          const Analysis analysis = simulated_comparison(cell, sizes, runs, random);
          failed += judge_gate(analysis, margin).findings.empty() ? 0 : 1;
          const std::vector<SizeVerdict>& by_size = analysis.verdicts.front().by_size;
          failed_on_intervals +=
              std::any_of(by_size.begin(), by_size.end(),
                          [&](const SizeVerdict& size) { return slower_beyond(size, margin); })
                  ? 1
                  : 0;
        }
        std::printf("%-28s %5d %5zu %s %s\n", cell.what, sizes, runs,
                    share_text(failed, comparisons).c_str(),
                    share_text(failed_on_intervals, comparisons).c_str());
      }
    }
  }
  return 0;
}
