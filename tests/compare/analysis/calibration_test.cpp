// The verdict's calibration, measured through judge_size and analyse on simulated runs read by
// a millisecond clock: false calls between identical heaps, power at a known ratio, and the
// coverage of the 95% interval. Fixed seeds, so that a failure repeats; each figure is asserted
// within three binomial standard errors of its target. bench/verdict_calibration.cpp measures
// more scenarios with more comparisons, on demand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/verdict.h"
#include "tests/compare/analysis/simulated_cycles.h"
#include "tests/compare/analysis/simulated_runs.h"

namespace {

struct Tally {
  int comparisons = 0;
  int judged = 0;
  int called = 0;   // faster or slower
  int covered = 0;  // the interval held the true ratio
};

// Each comparison: the readings of both heaps, and the clock they came from.
using Draw = std::function<std::pair<std::vector<double>, std::vector<double>>(std::mt19937_64&)>;

Tally tally_of(const Draw& draw, Clock clock, double true_ratio, int comparisons,
               std::uint64_t seed) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run, so a failure repeats.
  std::mt19937_64 random(seed);
  Tally tally;
  for (int i = 0; i < comparisons; ++i) {
    const auto [b, h] = draw(random);
    const SizeVerdict v = judge_readings(1, b, h, clock);
    EXPECT_EQ(v.clock, clock);
    ++tally.comparisons;
    if (!v.ratio) {
      continue;
    }
    ++tally.judged;
    const bool faster = v.verdict == Verdict::FASTER;
    const bool slower = v.verdict == Verdict::SLOWER;
    tally.called += faster || slower ? 1 : 0;
    tally.covered += v.ratio->low <= true_ratio && true_ratio <= v.ratio->high ? 1 : 0;
    // One method: the estimate inside its interval, the word and p from the same test.
    EXPECT_LE(v.ratio->low, v.ratio->ratio);
    EXPECT_GE(v.ratio->high, v.ratio->ratio);
    EXPECT_EQ(faster || slower, v.means->p_value < TWO_SIDED_LEVEL) << v.means->p_value;
    EXPECT_EQ(faster, v.ratio->low > 1);
  }
  return tally;
}

Tally tally_of(const SimulatedHeap& baseline, const SimulatedHeap& heap, std::size_t baseline_runs,
               std::size_t heap_runs, int comparisons, std::uint64_t seed) {
  const Draw draw = [&](std::mt19937_64& random) {
    return std::pair(simulated_ticks(baseline, baseline_runs, random),
                     simulated_ticks(heap, heap_runs, random));
  };
  return tally_of(draw, Clock::TICKS, baseline.mean_ticks / heap.mean_ticks, comparisons, seed);
}

Tally tally_of(const SimulatedHeap& baseline, const SimulatedHeap& heap, std::size_t runs,
               int comparisons, std::uint64_t seed) {
  return tally_of(baseline, heap, runs, runs, comparisons, seed);
}

// Cycle times of one shape, the baseline `ratio` times slower.
Tally cycle_tally_of(const CycleShape& shape, double ratio, std::size_t baseline_runs,
                     std::size_t heap_runs, int comparisons, std::uint64_t seed) {
  const Draw draw = [&](std::mt19937_64& random) {
    return std::pair(simulated_cycles(shape, ratio, baseline_runs, random),
                     simulated_cycles(shape, 1, heap_runs, random));
  };
  return tally_of(draw, Clock::NANOSECONDS, ratio, comparisons, seed);
}

// Three binomial standard errors of a share `target` over `n` trials.
double slack(double target, int n) {
  return 3 * std::sqrt(target * (1 - target) / n);
}

double share(int k, int n) {
  return static_cast<double>(k) / n;
}

// Times near 30 ticks with a 5% spread, rounded to whole ticks: heavily tied.
const SimulatedHeap THIRTY_TICKS{30, 0.05};

TEST(Calibration, SameHeapsAreCalledDifferentAboutFivePercentOfTheTime) {
  const Tally t = tally_of(THIRTY_TICKS, THIRTY_TICKS, 9, 2000, 1);
  ASSERT_EQ(t.judged, t.comparisons);
  EXPECT_LE(share(t.called, t.comparisons), 0.05 + slack(0.05, t.comparisons));
  EXPECT_GE(share(t.called, t.comparisons), 0.05 - slack(0.05, t.comparisons))
      << "not far below the level either";
  RecordProperty("false_calls_per_mille", 1000 * t.called / t.comparisons);
}

TEST(Calibration, ATenPercentDifferenceAtNineRunsIsCalledNineTimesInTen) {
  const Tally t = tally_of({33, 0.05}, THIRTY_TICKS, 9, 1000, 2);
  EXPECT_GE(share(t.called, t.comparisons), 0.90);
  RecordProperty("power_per_mille", 1000 * t.called / t.comparisons);
}

TEST(Calibration, TheIntervalHoldsAKnownRatioNinetyFivePercentOfTheTime) {
  for (const double ratio : {1.1, 1.3}) {
    const Tally t = tally_of({30 * ratio, 0.05}, THIRTY_TICKS, 9, 1000, 3);
    EXPECT_GE(share(t.covered, t.judged), 0.94 - slack(0.94, t.judged)) << ratio;
    EXPECT_LE(share(t.covered, t.judged), 0.95 + slack(0.95, t.judged)) << ratio << " too wide";
  }
}

// Under one tick most readings are 0 and a few 1: the means still judge, honestly.
TEST(Calibration, SubTickMeansKeepTheLevelAndTheCoverage) {
  struct Case {
    double ticks;
    std::size_t runs;
  };
  for (const Case c : {Case{0.6, 51}, Case{0.3, 200}, Case{2.3, 20}}) {
    const Tally aa = tally_of({c.ticks}, {c.ticks}, c.runs, 1000, 4);
    EXPECT_GT(aa.judged, 900) << c.ticks;
    EXPECT_LE(share(aa.called, aa.comparisons), 0.05 + slack(0.05, aa.comparisons)) << c.ticks;
    const Tally known = tally_of({c.ticks * 1.3}, {c.ticks}, c.runs, 1000, 5);
    EXPECT_GE(share(known.covered, known.judged), 0.94 - slack(0.94, known.judged)) << c.ticks;
  }
}

// Near a whole tick most readings are that tick: ten runs at 1 and 0.91 ticks often read 1
// every time, and a sample variance of 0 would claim the ratio exactly 1. The floor under a
// reading's variance keeps the interval honest there.
TEST(Calibration, NearAWholeTickTheIntervalStillHoldsTheRatio) {
  const Tally t = tally_of({1.1}, {1.0}, 10, 1000, 10);
  EXPECT_GT(t.judged, 900);
  EXPECT_GE(share(t.covered, t.judged), 0.94 - slack(0.94, t.judged));
}

// Constant cycles of 30.04 ticks read 30 and now and then 31: ties everywhere, few distinct.
TEST(Calibration, HeavyTiesOfAlmostConstantTimesKeepTheLevel) {
  for (const std::size_t runs : {9U, 51U, 200U}) {
    const Tally t = tally_of({30.04, 0}, {30.04, 0}, runs, 1000, 6);
    EXPECT_LE(share(t.called, t.comparisons), 0.05 + slack(0.05, t.comparisons)) << runs;
  }
}

// Too few readings of a sub-tick time: not judged, and the runs said to be needed do judge it.
TEST(Calibration, TheRunsSaidToBeNeededJudgeTheSize) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run, so a failure repeats.
  std::mt19937_64 random(7);
  const SimulatedHeap sub_tick{0.3};
  int judged_after = 0;
  int trials = 0;
  for (int i = 0; i < 200; ++i) {
    const SizeVerdict first =
        judge_size(1, simulated_ticks(sub_tick, 9, random), simulated_ticks(sub_tick, 9, random));
    if (first.verdict != Verdict::TOO_COARSE) {
      continue;
    }
    ++trials;
    const std::size_t runs = 9 + first.more_runs_needed;
    const SizeVerdict later = judge_size(1, simulated_ticks(sub_tick, runs, random),
                                         simulated_ticks(sub_tick, runs, random));
    judged_after += later.ratio ? 1 : 0;
  }
  ASSERT_GT(trials, 150);
  // "About": the estimate rests on nine runs' spread, so it misses now and then, not often.
  EXPECT_GE(share(judged_after, trials), 0.6) << judged_after << " of " << trials;
}

// The whole path: reports' lines, ticks_at, judge_size. Identical heaps at a sub-tick size and
// at 30 ticks, 9 runs each: each size's false calls within the level.
TEST(Calibration, AnalyseKeepsTheLevelAtEachSize) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run, so a failure repeats.
  std::mt19937_64 random(8);
  const std::vector<std::pair<std::uint64_t, SimulatedHeap>> sizes = {{1, {0.6}},
                                                                      {2, THIRTY_TICKS}};
  std::vector<int> called(sizes.size(), 0);
  const int comparisons = 400;
  const std::size_t runs = 60;
  for (int c = 0; c < comparisons; ++c) {
    std::vector<RunRecord> records;
    for (const std::string heap : {"a", "b"}) {
      std::vector<std::vector<double>> ticks;
      ticks.reserve(sizes.size());
      for (const auto& [size, simulated] : sizes) {
        ticks.push_back(simulated_ticks(simulated, runs, random));
      }
      for (std::size_t r = 0; r < runs; ++r) {
        RunRecord record;
        record.heap = heap;
        record.run = static_cast<int>(r) + 1;
        for (std::size_t s = 0; s < sizes.size(); ++s) {
          const auto t = static_cast<std::uint64_t>(ticks[s][r]);
          record.report.lines.push_back(t == 0
                                            ? ReportLine{sizes[s].first, std::nullopt, std::nullopt}
                                            : ReportLine{sizes[s].first, t, 1});
        }
        records.push_back(std::move(record));
      }
    }
    const Analysis analysis = analyse({"a", "b"}, "a", records);
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const Verdict v = analysis.verdicts.at(0).by_size.at(s).verdict;
      called[s] += v == Verdict::FASTER || v == Verdict::SLOWER ? 1 : 0;
    }
  }
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    EXPECT_LE(share(called[s], comparisons), 0.05 + slack(0.05, comparisons)) << s;
  }
}

// Shapes of real cycle times (docs/verdict.md): a floor near 0.2 us, a heavy right tail, a
// first use that some runs pay, a slow run now and then; coefficients of variation 0.2 to 1.3.
const std::vector<std::pair<const char*, CycleShape>> CYCLE_SHAPES = {
    {"near the floor", {180, 40, 1.0}},
    {"log-normal CV 0.3", {0, 1000, 0.3}},
    {"heavy tail", {200, 300, 2.0}},
    {"first use in 30% of runs", {200, 200, 0.5, 0.3, 7000}},
    {"5% of runs 4x slow", {0, 4000, 0.3, 0, 0, 0.05, 4}}};

// Identical heaps, 10 runs each and 10 against 30 (as --precision leaves them): every size
// judged, called at most 5% of the time and not far under it, the interval holding 1.
TEST(CycleCalibration, SameHeapsKeepTheLevelWhateverTheShape) {
  std::uint64_t seed = 100;
  for (const auto& [what, shape] : CYCLE_SHAPES) {
    for (const auto& [nb, nh] :
         std::vector<std::pair<std::size_t, std::size_t>>{{10, 10}, {10, 30}}) {
      const Tally t = cycle_tally_of(shape, 1, nb, nh, 400, ++seed);
      EXPECT_EQ(t.judged, t.comparisons) << what;
      EXPECT_LE(share(t.called, t.comparisons), 0.05 + slack(0.05, t.comparisons))
          << what << " " << nb << "/" << nh;
      EXPECT_GE(share(t.called, t.comparisons), 0.02 - slack(0.02, t.comparisons))
          << what << " " << nb << "/" << nh << ": too cautious";
    }
  }
}

TEST(CycleCalibration, TheIntervalHoldsAKnownRatio) {
  std::uint64_t seed = 200;
  for (const auto& [what, shape] : CYCLE_SHAPES) {
    const Tally t = cycle_tally_of(shape, 1.25, 10, 10, 500, ++seed);
    EXPECT_GE(share(t.covered, t.judged), 0.94 - slack(0.94, t.judged)) << what;
  }
}

// No test of this level can call a 1.25x difference nine times in ten at CV 0.3 with 10 runs
// each (a log sd of 0.29: Welch's t calls it about 38% of the time, this verdict, whose
// permutation critical value costs a little at 10 runs, 32-38%); about 40 runs each do (88% at
// 36, 96.5% at 50 in bench/verdict_calibration.cpp). These floors catch a verdict that lost its
// power, not a goal met.
TEST(CycleCalibration, PowerAtCvPointThree) {
  const CycleShape lognormal{0, 1000, 0.3};
  const Tally ten = cycle_tally_of(lognormal, 1.25, 10, 10, 600, 300);
  EXPECT_GE(share(ten.called, ten.comparisons), 0.30 - slack(0.30, ten.comparisons));
  const Tally thirty_six = cycle_tally_of(lognormal, 1.25, 36, 36, 400, 301);
  EXPECT_GE(share(thirty_six.called, thirty_six.comparisons), 0.90 - slack(0.9, 400));
  RecordProperty("power_10_runs_per_mille", 1000 * ten.called / ten.comparisons);
  RecordProperty("power_36_runs_per_mille", 1000 * thirty_six.called / thirty_six.comparisons);
}

// The cells an audit of the tick verdict found wanting: right skew, unequal counts, stalls
// under a tick, readings of few distinct ticks. Each at most 5% and, where the readings spread,
// not far under 2%.
TEST(TickCalibration, SkewUnequalCountsAndStallsKeepTheLevel) {
  struct Cell {
    const char* what;
    SimulatedHeap heap;
    std::size_t nb;
    std::size_t nh;
    int comparisons;  // enough that each cell's earlier failing (7.1%, 12.7%, 6.0%; 0.6%, 0.9%)
                      // lies outside the slack
  };
  const std::vector<Cell> cells = {
      {"8 ticks, a fifth of runs 3x", {8, 0.1, 0.2, 3}, 10, 10, 1500},
      {"30 ticks, 10% of runs 2x, 10 against 30", {30, 0.05, 0.1, 2}, 10, 30, 600},
      {"30 ticks, 10% of runs 2x, 30 against 10", {30, 0.05, 0.1, 2}, 30, 10, 600},
      {"0.5 ticks, 2% of runs stall 10x", {0.5, 0.05, 0.02, 10}, 30, 30, 400},
      {"0.5 ticks, 2% of runs stall 10x", {0.5, 0.05, 0.02, 10}, 100, 100, 400},
      // Readings a fifth of them off the nearest tick, where counting every tied relabelling
      // against the observed one called 0.6% and 0.9%.
      {"5 ticks, 5% spread", {5}, 10, 10, 2000},
      {"1.2 ticks, no spread", {1.2, 0}, 10, 10, 2000}};
  std::uint64_t seed = 400;
  for (const Cell& c : cells) {
    const Tally t = tally_of(c.heap, c.heap, c.nb, c.nh, c.comparisons, ++seed);
    EXPECT_GT(t.judged, 0.9 * t.comparisons) << c.what;
    EXPECT_LE(share(t.called, t.judged), 0.05 + slack(0.05, t.judged)) << c.what;
    EXPECT_GE(share(t.called, t.judged), 0.02 - slack(0.02, t.judged)) << c.what;
  }
}

// Tens of thousands of runs each: the means take linear time and constant extra memory (the
// pairwise ratios of the rank interval once took 25,000 x 25,000 doubles and ran out).
TEST(Calibration, JudgesFiftyThousandRunsEachInLinearTime) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run, so a failure repeats.
  std::mt19937_64 random(9);
  const std::vector<double> b = simulated_ticks({0.3}, 50000, random);
  const std::vector<double> h = simulated_ticks({0.33}, 50000, random);
  const SizeVerdict v = judge_size(1, b, h);
  ASSERT_TRUE(v.ratio.has_value());
  EXPECT_LT(v.ratio->low, 0.3 / 0.33 * 1.05);
  EXPECT_GT(v.ratio->high, 0.3 / 0.33 * 0.95);
  EXPECT_EQ(v.verdict, Verdict::SLOWER);
}

}  // namespace
