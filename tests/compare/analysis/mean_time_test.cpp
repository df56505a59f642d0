#include "compare/analysis/mean_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/analysis/mean_ratio.h"
#include "compare/analysis/rank_test.h"
#include "tests/compare/analysis/hostile_samples.h"
#include "tests/support/test_names.h"

namespace {

// Mean 4.5, sample variance 1/3, so the 95% interval is 4.5 -+ t(3) sqrt(1/12) with t(3) =
// 3.182446: 3.581307 to 5.418693, within 21% of the mean.
TEST(MeanTime, GivesTheMeanWithStudentsInterval) {
  const TimeEstimate t = mean_time(std::vector<double>{4, 5, 4, 5});
  EXPECT_DOUBLE_EQ(t.ticks, 4.5);
  EXPECT_NEAR(t.low, 3.581307, 1e-6);
  EXPECT_NEAR(t.high, 5.418693, 1e-6);
  EXPECT_EQ(t.runs, 4U);
  EXPECT_TRUE(t.resolved);
  EXPECT_EQ(t.more_runs_needed, 0U);
}

struct Resolution {
  std::string what;
  std::vector<double> ticks;
  bool resolved;
  std::size_t more_runs_needed;
};

void PrintTo(const Resolution& c, std::ostream* out) {
  *out << c.what;
}

class MeanTimeResolution : public testing::TestWithParam<Resolution> {};

TEST_P(MeanTimeResolution, IsWithinHalfTheMeanOrSaysWhatWouldBe) {
  const TimeEstimate t = mean_time(GetParam().ticks);
  EXPECT_EQ(t.resolved, GetParam().resolved);
  EXPECT_EQ(t.more_runs_needed, GetParam().more_runs_needed);
  EXPECT_GE(t.low, 0);
}

std::vector<double> alternating(std::size_t runs) {
  std::vector<double> ticks;
  for (std::size_t i = 0; i < runs; ++i) {
    ticks.push_back(static_cast<double>(i % 2));
  }
  return ticks;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeanTimeResolution,
    testing::Values(
        // Readings 0 and 1 in turn, mean 0.5, sd 0.527 at 10 runs: t(9) sd / sqrt(10) is 75%
        // of the mean. n = t(n-1)^2 (sd / (0.5 mean))^2 settles at 20, which the next case
        // shows resolved (48%).
        Resolution{"ten sub-tick readings", alternating(10), false, 10},
        Resolution{"twenty sub-tick readings", alternating(20), true, 0},
        // All 0: the mean is under about 3/9 tick; at 1/3, read as 0 or 1, n settles at 34.
        Resolution{"every reading 0", std::vector<double>(9, 0), false, 25},
        // Too few for an interval even where the times agree.
        Resolution{"three runs", {30, 30, 30}, false, 1}, Resolution{"one run", {30}, false, 3},
        Resolution{"four equal runs", {30, 30, 30, 30}, true, 0}),
    NameFromWhat());

class MeanTimeRefuses : public testing::TestWithParam<HostileSamples> {};

TEST_P(MeanTimeRefuses, TicksThatAreNoTimes) {
  EXPECT_THROW(mean_time(GetParam().first), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, MeanTimeRefuses,
    testing::Values(HostileSamples{"no runs", {}, {}},
                    HostileSamples{"negative", {1, -1, 1, 1}, {}},
                    HostileSamples{"not a number", {1, std::nan(""), 1, 1}, {}},
                    HostileSamples{"infinite", {1, std::numeric_limits<double>::infinity()}, {}}),
    NameFromWhat());

// Over 100,000 runs of 1e9 + 0 or 1 ticks, a sum of squares would lose the variance (0.25).
TEST(MomentsOf, KeepsTheVarianceOfLargeTimes) {
  std::vector<double> ticks;
  ticks.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    ticks.push_back(1e9 + i % 2);
  }
  const SampleMoments m = moments_of(ticks);
  EXPECT_DOUBLE_EQ(m.mean, 1e9 + 0.5);
  EXPECT_NEAR(m.variance, 0.25 * 100000 / 99999, 1e-6);
}

SampleMoments moments(const std::vector<double>& ticks) {
  return moments_of(ticks);
}

// Fieller's statistic at rho: (mean_b - rho mean_h) / sqrt(var_b / n_b + rho^2 var_h / n_h).
double fieller_t(const SampleMoments& b, const SampleMoments& h, double rho) {
  return (b.mean - rho * h.mean) / std::sqrt(b.variance / static_cast<double>(b.runs) +
                                             rho * rho * h.variance / static_cast<double>(h.runs));
}

// Means 23 and 11.5, variances 20/3 and 5/3: Welch's t = 11.5 / sqrt(5/3 + 5/12) = 7.9674 on
// 4.41 degrees of freedom. Each end of the interval is where Fieller's statistic reaches the
// critical value, which is no less than Student's t there (2.6757).
TEST(MeanRatio, GivesFiellersIntervalAtTheCriticalValue) {
  const std::vector<double> b{20, 22, 24, 26};
  const std::vector<double> h{10, 11, 12, 13};
  const MeanRatio r = mean_ratio(b, h, Clock::TICKS);
  EXPECT_DOUBLE_EQ(r.ratio.ratio, 2);
  EXPECT_NEAR(r.t, 7.967434, 1e-6);
  EXPECT_NEAR(r.degrees_of_freedom, 4.4118, 1e-4);
  EXPECT_GE(r.critical_value, two_sided_t_95(r.degrees_of_freedom));
  EXPECT_NEAR(fieller_t(moments(b), moments(h), r.ratio.low), r.critical_value, 1e-9);
  EXPECT_NEAR(fieller_t(moments(b), moments(h), r.ratio.high), -r.critical_value, 1e-9);
  EXPECT_TRUE(r.bounded);
  EXPECT_LT(r.p_value, TWO_SIDED_LEVEL);
  // Inverted samples: the inverted ratio and interval, the same p.
  const MeanRatio back = mean_ratio(h, b, Clock::TICKS);
  EXPECT_NEAR(back.ratio.low, 1 / r.ratio.high, 1e-12);
  EXPECT_NEAR(back.ratio.high, 1 / r.ratio.low, 1e-12);
  EXPECT_NEAR(back.p_value, r.p_value, 1e-15);
}

// Four equal readings do not prove a time exact: a cycle of 5.3 ticks reads 5 in all four a
// quarter of the time. Each reading's variance is then put at no less than that of a step at
// Laplace's rate, 1/6: 5/36. The same readings as cycle times in nanoseconds have no spread.
TEST(MeanRatio, RunsThatAllReadTheSameTickStillHaveAnInterval) {
  const MeanRatio same = mean_ratio({5, 5, 5, 5}, {5, 5, 5, 5}, Clock::TICKS);
  EXPECT_LT(same.ratio.low, 0.9);
  EXPECT_GT(same.ratio.high, 1 / 0.9);
  EXPECT_EQ(same.p_value, 1);
  const MeanRatio apart = mean_ratio({6, 6, 6, 6}, {3, 3, 3, 3}, Clock::TICKS);
  EXPECT_EQ(apart.ratio.ratio, 2);
  EXPECT_LT(apart.ratio.low, 2);
  EXPECT_GT(apart.ratio.high, 2);
  const MeanRatio exact = mean_ratio({6, 6, 6, 6}, {3, 3, 3, 3}, Clock::NANOSECONDS);
  EXPECT_DOUBLE_EQ(exact.ratio.low, 2);
  EXPECT_DOUBLE_EQ(exact.ratio.high, 2);
  EXPECT_EQ(exact.p_value, 0);
}

// A mean of ticks not told apart from 0 leaves the ratio unbounded: too coarse, not a wide
// call. Cycle times are judged on their logs, which always bound it.
TEST(MeanRatio, IsUnboundedWhereAMeanOfTicksIsNotToldApartFromZero) {
  EXPECT_FALSE(mean_ratio({0, 0, 0}, {5, 6, 7}, Clock::TICKS).bounded);
  EXPECT_FALSE(mean_ratio({5, 6, 7}, {0, 0, 1, 0}, Clock::TICKS).bounded);
  EXPECT_FALSE(mean_ratio({5, 6, 7}, {1, 100, 1, 2}, Clock::TICKS).bounded);
  EXPECT_TRUE(mean_ratio({5, 6, 7}, {1, 100, 1, 2}, Clock::NANOSECONDS).bounded);
}

// Cycle times: the ratio of geometric means, 2 here, with Welch's interval on the logs, its
// ends symmetric about the estimate on the log scale.
TEST(MeanRatio, JudgesCycleTimesOnTheirLogs) {
  const MeanRatio r = mean_ratio({200, 400, 300, 250}, {100, 200, 150, 125}, Clock::NANOSECONDS);
  EXPECT_DOUBLE_EQ(r.ratio.ratio, 2);
  EXPECT_NEAR(std::log(r.ratio.high / 2), std::log(2 / r.ratio.low), 1e-12);
  EXPECT_GE(r.critical_value, two_sided_t_95(r.degrees_of_freedom));
  EXPECT_THROW(mean_ratio({200, 0, 300}, {100, 200}, Clock::NANOSECONDS), std::invalid_argument);
}

TEST(MeanRatio, RefusesWhatHasNoRatio) {
  EXPECT_THROW(mean_ratio({5}, {5, 6}, Clock::TICKS), std::invalid_argument);
  EXPECT_THROW(mean_ratio({5, 6, 7}, {5, -1}, Clock::NANOSECONDS), std::invalid_argument);
  EXPECT_THROW(mean_ratio({5, 6, 7}, {5, std::nan("")}, Clock::NANOSECONDS), std::invalid_argument);
}

// Readings spread over several ticks carry their own variance, above the floor: 4.5 within
// +-0.92 above, and here 30 to 32 ticks.
TEST(MomentsOf, TakesTheSampleVarianceWhereTheReadingsSpread) {
  EXPECT_DOUBLE_EQ(moments({30, 31, 32, 31}).variance, 2.0 / 3);
  // Ten readings of 1 but one of 2: the sample variance 0.1, the floor (1 + 1) / 12 x 10 / 12.
  std::vector<double> ticks(10, 1);
  ticks[0] = 2;
  EXPECT_DOUBLE_EQ(moments(ticks).variance, 2.0 / 12 * 10 / 12);
}

}  // namespace
