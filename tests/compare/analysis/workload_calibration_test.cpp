// The verdicts of a comparison on commands, calibrated through judge_readings on the clocks a
// command's wall time and peak memory are judged on, over simulated runs shaped like real ones:
// wall times with a run slowed now and then, peak memory in whole pages and mostly tied. Fixed
// seeds, so that a failure repeats; each figure within three binomial standard errors of its
// target. bench/workload_calibration.cpp measures more shapes and counts on demand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "compare/analysis/verdict.h"
#include "compare/analysis/workload_measures.h"
#include "tests/compare/analysis/simulated_commands.h"

namespace {

struct Tally {
  int comparisons = 0;
  int judged = 0;
  int called = 0;
  int covered = 0;
};

using Draw = std::function<std::pair<std::vector<double>, std::vector<double>>(std::mt19937_64&)>;

Tally tally_of(const Draw& draw, Measure measure, double true_ratio, int comparisons) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run, so a failure repeats.
  std::mt19937_64 random(21);
  Tally tally;
  for (int i = 0; i < comparisons; ++i) {
    const auto [b, h] = draw(random);
    const SizeVerdict v = judge_readings(0, b, h, clock_of(measure));
    ++tally.comparisons;
    if (!v.ratio) {
      continue;
    }
    ++tally.judged;
    const bool called = v.verdict == Verdict::FASTER || v.verdict == Verdict::SLOWER;
    tally.called += called ? 1 : 0;
    tally.covered += v.ratio->low <= true_ratio && true_ratio <= v.ratio->high ? 1 : 0;
    EXPECT_EQ(called, v.means->p_value < 0.05) << "the word and p from the one test";
  }
  return tally;
}

Tally wall_tally(const WallShape& shape, double ratio, std::size_t runs, int comparisons) {
  return tally_of(
      [&](std::mt19937_64& random) {
        return std::pair(simulated_wall_times(shape, ratio, runs, random),
                         simulated_wall_times(shape, 1, runs, random));
      },
      Measure::WALL_TIME, ratio, comparisons);
}

Tally memory_tally(const MemoryShape& shape, double scale, std::size_t runs, int comparisons) {
  return tally_of(
      [&](std::mt19937_64& random) {
        return std::pair(simulated_peaks(shape, 1, runs, random),
                         simulated_peaks(shape, scale, runs, random));
      },
      Measure::PEAK_MEMORY, true_peak_ratio(shape, scale), comparisons);
}

double slack(double target, int n) {
  return 3 * std::sqrt(target * (1 - target) / n);
}

double share(int k, int n) {
  return static_cast<double>(k) / n;
}

// A tenth of the runs slowed 1.2x to 2x by the rest of the machine, 3% spread otherwise.
const WallShape SLOWED_NOW_AND_THEN{0.2, 0.03, 0.1};

TEST(WorkloadCalibration, SameHeapsWallTimeIsCalledAtMostFiveAndNotUnderTwoPercent) {
  const Tally t = wall_tally(SLOWED_NOW_AND_THEN, 1, 10, 6000);
  ASSERT_EQ(t.judged, t.comparisons);
  EXPECT_LE(share(t.called, t.judged), 0.05 + slack(0.05, t.judged));
  EXPECT_GE(share(t.called, t.judged), 0.02 - slack(0.02, t.judged))
      << "a slow run now and then must not make the verdict too cautious to call anything";
}

TEST(WorkloadCalibration, WallTimeIntervalsHoldTheTrueRatio) {
  // Runs of two heaps far apart: relabellings that pooled them would narrow the interval.
  for (const auto& [shape, ratio, comparisons] : {std::tuple(SLOWED_NOW_AND_THEN, 1.2, 3000),
                                                  std::tuple(WallShape{0.2, 0.01, 0}, 2.0, 6000)}) {
    const Tally t = wall_tally(shape, ratio, 10, comparisons);
    EXPECT_GE(share(t.covered, t.judged), 0.94 - slack(0.95, t.judged)) << ratio;
  }
  const Tally power = wall_tally(SLOWED_NOW_AND_THEN, 1.2, 10, 500);
  EXPECT_GE(share(power.called, power.judged), 0.6) << "a true 1.2x is called most of the time";
}

TEST(WorkloadCalibration, PeakMemoryTiedToThePageIsNeverCalledAgainstItself) {
  const Tally same = memory_tally(MemoryShape{15000, {1}}, 1, 10, 200);
  EXPECT_EQ(same.judged, same.comparisons);
  EXPECT_EQ(same.called, 0) << "equal values are no difference";
  const Tally tied = memory_tally(MemoryShape{}, 1, 10, 1000);
  EXPECT_LE(share(tied.called, tied.judged), 0.05 + slack(0.05, tied.judged));
  const Tally spread =
      memory_tally(MemoryShape{15000, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, 1, 10, 1000);
  EXPECT_LE(share(spread.called, spread.judged), 0.05 + slack(0.05, spread.judged));
  EXPECT_GE(share(spread.called, spread.judged), 0.02 - slack(0.02, spread.judged));
}

TEST(WorkloadCalibration, PeakMemoryIntervalsHoldTheTrueRatio) {
  for (const auto& shape : {MemoryShape{}, MemoryShape{15000, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}}) {
    const Tally t = memory_tally(shape, 0.99, 10, 1000);
    EXPECT_GE(share(t.covered, t.judged), 0.94 - slack(0.95, t.judged));
    EXPECT_EQ(t.called, t.judged) << "1% of 15000 KiB is 37 pages: called every time";
  }
}

}  // namespace
