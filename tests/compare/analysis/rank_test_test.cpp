#include "compare/analysis/rank_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/compare/analysis/hostile_samples.h"
#include "tests/support/test_names.h"

namespace {

struct KnownTest {
  std::string what;
  std::vector<double> a;
  std::vector<double> b;
  double u;
  double p_value;
  bool exact;
};

void PrintTo(const KnownTest& c, std::ostream* out) {
  *out << c.what;
}

class MannWhitney : public testing::TestWithParam<KnownTest> {};

TEST_P(MannWhitney, GivesTheKnownUAndTwoSidedP) {
  const RankTest test = mann_whitney(GetParam().a, GetParam().b);
  EXPECT_EQ(test.u, GetParam().u);
  EXPECT_NEAR(test.p_value, GetParam().p_value, 1e-9);
  EXPECT_EQ(test.exact, GetParam().exact);
}

std::vector<double> odd_numbers_to(int last) {
  std::vector<double> values;
  for (int v = 1; v <= last; v += 2) {
    values.push_back(v);
  }
  return values;
}

std::vector<double> even_numbers_to(int last) {
  std::vector<double> values;
  for (int v = 2; v <= last; v += 2) {
    values.push_back(v);
  }
  return values;
}

std::vector<double> repeated(double value, int count, std::vector<double> after = {}) {
  std::vector<double> values(static_cast<std::size_t>(count), value);
  values.insert(values.end(), after.begin(), after.end());
  return values;
}

// The exact p-values are counted by hand over the C(m+n, m) equally likely ways to give the
// first sample its ranks: the share of those whose rank sum lies at least as far from its mean
// m(m+n+1)/2 as the observed one.
INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, MannWhitney,
    testing::Values(
        // 3 and 4 apart: only ranks {1,2,3} and {5,6,7} are as extreme, 2 of C(7,3) = 35.
        KnownTest{"three below four", {1, 2, 3}, {4, 5, 6, 7}, 0, 2.0 / 35, true},
        // U counts the pairs where the first sample is larger: all 12.
        KnownTest{"three above four", {14, 15, 16}, {4, 5, 6, 7}, 12, 2.0 / 35, true},
        // 2 of C(8,4) = 70: the smallest p that 4 runs each can give.
        KnownTest{"four below four", {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 2.0 / 70, true},
        // 2 of C(6,3) = 20: 3 runs each can never reach 0.05.
        KnownTest{"three below three", {1, 2, 3}, {4, 5, 6}, 0, 0.1, true},
        // Mid-ranks 1, 2.5, 2.5, 4: of the 6 pairs of ranks, sums 3.5, 3.5, 6.5, 6.5 lie at
        // least 1.5 from the mean 5; the tied pair 2 = 2 counts half in U.
        KnownTest{"one tie across", {1, 2}, {2, 3}, 0.5, 4.0 / 6, true},
        // Mid-ranks 1.5 1.5 | 3.5 3.5 | 5.5 5.5 | 7: rank sum 6.5, mean 12. As far: sums 6.5
        // ({1.5,1.5,3.5}, 2 ways) and 18 ({5.5,5.5,7}, 1 way), 3 of 35.
        KnownTest{"ties within and across", {5, 5, 6}, {6, 7, 7, 8}, 0.5, 3.0 / 35, true},
        // Ranks 1 | 4 4 4 4 4 | 7: rank sum 15, mean 12. Sums 9 (1,4,4: 10 ways) and 15
        // (4,4,7: 10 ways) are as far, 20 of 35; the normal approximation says 0.27.
        KnownTest{"mostly tied", {6, 6, 7}, {5, 6, 6, 6}, 9, 4.0 / 7, true},
        KnownTest{"all tied", {3, 3, 3, 3}, {3, 3, 3, 3}, 8, 1, true},
        // Beyond the exact limit, from the normal formula by hand: U = 0+1+...+50 = 1275,
        // mean 1300.5, sd = sqrt(51*51*103/12) = 149.416, z = (25.5-0.5)/sd = 0.16732.
        KnownTest{"odd against even beyond the exact limit", odd_numbers_to(101),
                  even_numbers_to(102), 1275, 0.867120090828166, false},
        // Two values, each tied 51 times: mid-ranks 26 and 77, U = 31*31 + (20*31 + 31*20)/2 =
        // 1581; sd = sqrt(51*51/12 * (103 - 2*(51^3-51)/(102*101))) = 129.405 with the tie
        // correction, z = (1581-1300.5-0.5)/sd = 2.1637.
        KnownTest{"tied beyond the exact limit", repeated(10, 20, repeated(11, 31)),
                  repeated(10, 31, repeated(11, 20)), 1581, 0.0304830513657296, false}),
    NameFromWhat());

TEST(MannWhitney, SwitchesToTheNormalApproximationJustPastTheExactLimit) {
  const std::vector<double> at_limit(EXACT_SAMPLE_LIMIT, 1.0);
  const std::vector<double> past_limit(EXACT_SAMPLE_LIMIT + 1, 1.0);
  EXPECT_TRUE(mann_whitney(at_limit, at_limit).exact);
  EXPECT_FALSE(mann_whitney(past_limit, at_limit).exact);
  EXPECT_FALSE(mann_whitney(at_limit, past_limit).exact);
}

class MannWhitneyRefuses : public testing::TestWithParam<HostileSamples> {};

TEST_P(MannWhitneyRefuses, SamplesItCannotRank) {
  EXPECT_THROW(mann_whitney(GetParam().first, GetParam().second), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, MannWhitneyRefuses,
    testing::Values(HostileSamples{"empty first", {}, {1, 2}},
                    HostileSamples{"empty second", {1, 2}, {}},
                    HostileSamples{"not a number", {1, std::nan("")}, {1, 2}},
                    HostileSamples{"infinite", {1, 2}, {std::numeric_limits<double>::infinity()}}),
    NameFromWhat());

struct KnownCritical {
  std::size_t m;
  std::size_t n;
  long u;
};

void PrintTo(const KnownCritical& c, std::ostream* out) {
  *out << c.m << " and " << c.n;
}

std::string critical_name(const testing::TestParamInfo<KnownCritical>& info) {
  return std::to_string(info.param.m) + "And" + std::to_string(info.param.n);
}

class CriticalU : public testing::TestWithParam<KnownCritical> {};

TEST_P(CriticalU, IsTheTabulatedOne) {
  EXPECT_EQ(critical_u(GetParam().m, GetParam().n), GetParam().u);
  EXPECT_EQ(critical_u(GetParam().n, GetParam().m), GetParam().u) << "symmetric in m and n";
}

// Critical values of U for a two-sided test at 0.05, as tabulated in statistics textbooks
// (e.g. Siegel and Castellan, Nonparametric Statistics, table of the Mann-Whitney U): reject
// when the smaller U is at most this.
INSTANTIATE_TEST_SUITE_P(Textbook, CriticalU,
                         testing::Values(KnownCritical{4, 4, 0}, KnownCritical{5, 5, 2},
                                         KnownCritical{6, 6, 5}, KnownCritical{7, 7, 8},
                                         KnownCritical{8, 8, 13}, KnownCritical{9, 9, 17},
                                         KnownCritical{10, 10, 23}, KnownCritical{20, 20, 127},
                                         KnownCritical{5, 10, 8}, KnownCritical{3, 5, 0}),
                         critical_name);

// 2/20 for 3 each and 2/35 for 3 and 4 are never below 0.05; 1/36 for 2 and 7 is not below
// 0.025 either. Beyond the exact limit, ceil(mn/2 - 0.5 - 1.95996 sd) - 1 by hand with
// sd = sqrt(mn(m+n+1)/12): 1007.149 for 51 each, 1934.034 for 60 and 80.
INSTANTIATE_TEST_SUITE_P(ByHand, CriticalU,
                         testing::Values(KnownCritical{3, 3, -1}, KnownCritical{3, 4, -1},
                                         KnownCritical{2, 7, -1}, KnownCritical{51, 51, 1007},
                                         KnownCritical{60, 80, 1934}),
                         critical_name);

}  // namespace
