#include "compare/analysis/speed_ratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/analysis/rank_test.h"
#include "tests/compare/analysis/hostile_samples.h"
#include "tests/support/test_names.h"

namespace {

struct KnownRatio {
  std::string what;
  std::vector<double> baseline;
  std::vector<double> heap;
  double ratio;
  double low;
  double high;
};

void PrintTo(const KnownRatio& c, std::ostream* out) {
  *out << c.what;
}

class SpeedRatioOf : public testing::TestWithParam<KnownRatio> {};

TEST_P(SpeedRatioOf, GivesTheMedianRatioAndTheRankInterval) {
  const SpeedRatio r = speed_ratio(GetParam().baseline, GetParam().heap);
  EXPECT_DOUBLE_EQ(r.ratio, GetParam().ratio);
  EXPECT_DOUBLE_EQ(r.low, GetParam().low);
  EXPECT_DOUBLE_EQ(r.high, GetParam().high);
}

const double INFINITE = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    ByHand, SpeedRatioOf,
    testing::Values(
        // 4 each: the critical U is 0, so the interval runs from the smallest pairwise ratio,
        // 20/13, to the largest, 26/10. Medians 23 and 11.5.
        KnownRatio{"four each", {20, 22, 24, 26}, {10, 11, 12, 13}, 2, 20.0 / 13, 2.6},
        // 5 each: the critical U is 2, so the 3rd smallest and 3rd largest of the 25 ratios
        // 2^(i-j+2) for i, j in 0..4, whose exponents i-j run -4 (once), -3 (twice), ...:
        // 2^-1 and 2^5. Medians 16 and 4.
        KnownRatio{"five each", {4, 8, 16, 32, 64}, {1, 2, 4, 8, 16}, 4, 0.5, 32},
        // The heap slower: the same interval, inverted.
        KnownRatio{"heap slower", {10, 11, 12, 13}, {20, 22, 24, 26}, 0.5, 10.0 / 26, 13.0 / 20},
        // A cycle under one tick counts as half a tick.
        KnownRatio{"cycles under one tick", {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 0.5, 0.5, 0.5},
        // With 3 each no interval reaches 95%: unbounded. Medians 20 and 10.
        KnownRatio{"three each", {10, 20, 30}, {5, 10, 15}, 2, 0, INFINITE}),
    NameFromWhat());

class SpeedRatioRefuses : public testing::TestWithParam<HostileSamples> {};

TEST_P(SpeedRatioRefuses, TicksThatAreNoTimes) {
  EXPECT_THROW(speed_ratio(GetParam().first, GetParam().second), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, SpeedRatioRefuses,
    testing::Values(HostileSamples{"no baseline runs", {}, {1, 2, 3, 4}},
                    HostileSamples{"no heap runs", {1, 2, 3, 4}, {}},
                    HostileSamples{"negative", {1, 2, 3, -4}, {1, 2, 3, 4}},
                    HostileSamples{"not a number", {1, 2, 3, 4}, {1, 2, std::nan(""), 4}},
                    HostileSamples{"infinite", {1, 2, 3, 4}, {1, 2, 3, INFINITE}}),
    NameFromWhat());

struct SampleSizes {
  std::size_t baseline;
  std::size_t heap;
  int trials;  // fewer where the exact distribution is dear
};

void PrintTo(const SampleSizes& c, std::ostream* out) {
  *out << c.baseline << " and " << c.heap;
}

std::string sizes_name(const testing::TestParamInfo<SampleSizes>& info) {
  return std::to_string(info.param.baseline) + "And" + std::to_string(info.param.heap);
}

class IntervalAndTest : public testing::TestWithParam<SampleSizes> {};

// Without ties the interval is the rank test inverted: it leaves out 1 exactly when p is below
// the level, in the exact range and beyond it. Random samples, some shifted, none tied.
TEST_P(IntervalAndTest, AgreeWithoutTies) {
  std::mt19937 random(GetParam().baseline * 1000 + GetParam().heap);
  int rejected = 0;
  int kept = 0;
  for (int trial = 0; trial < GetParam().trials; ++trial) {
    const double shift = 1.0 + static_cast<double>(trial % 5) * 0.1;
    std::vector<double> baseline;
    std::vector<double> heap;
    std::set<double> seen;
    for (std::size_t i = 0; i < GetParam().baseline; ++i) {
      baseline.push_back(static_cast<double>(random() % 1000000 + 1) * shift);
      seen.insert(baseline.back());
    }
    for (std::size_t i = 0; i < GetParam().heap; ++i) {
      heap.push_back(static_cast<double>(random() % 1000000 + 1));
      seen.insert(heap.back());
    }
    if (seen.size() != baseline.size() + heap.size()) {
      continue;
    }
    const bool test_rejects = mann_whitney(baseline, heap).p_value < TWO_SIDED_LEVEL;
    const SpeedRatio r = speed_ratio(baseline, heap);
    const bool interval_leaves_out_1 = r.low > 1 || r.high < 1;
    ASSERT_EQ(test_rejects, interval_leaves_out_1) << "trial " << trial;
    (test_rejects ? rejected : kept) += 1;
  }
  EXPECT_GT(rejected, 0);
  EXPECT_GT(kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IntervalAndTest,
                         testing::Values(SampleSizes{4, 4, 200}, SampleSizes{5, 7, 200},
                                         SampleSizes{9, 9, 200}, SampleSizes{20, 20, 200},
                                         SampleSizes{50, 50, 30}, SampleSizes{60, 40, 200}),
                         sizes_name);

// Whole ticks tie, and then the two can part, but one way only: an interval that leaves out 1
// always comes with a test that rejects, so the word never hides what the interval shows.
TEST(IntervalAndTest, WithTiesPartOnlyWhereTheTestRejects) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run, so a failure repeats.
  std::mt19937 random(9);
  int interval_leaves_out_1 = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const auto median = static_cast<double>(5 + random() % 30);
    const auto spread = 2 + random() % 8;
    const auto shift = static_cast<double>(trial % 3);
    std::vector<double> baseline;
    std::vector<double> heap;
    for (int run = 0; run < 9; ++run) {
      baseline.push_back(median + shift + static_cast<double>(random() % spread));
      heap.push_back(median + static_cast<double>(random() % spread));
    }
    const SpeedRatio r = speed_ratio(baseline, heap);
    if (r.low > 1 || r.high < 1) {
      ++interval_leaves_out_1;
      ASSERT_LT(mann_whitney(baseline, heap).p_value, TWO_SIDED_LEVEL) << "trial " << trial;
    }
  }
  EXPECT_GT(interval_leaves_out_1, 100);
}

}  // namespace
