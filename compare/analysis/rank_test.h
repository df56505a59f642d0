// The Mann-Whitney U test of two samples of run times, and the critical count of the rank
// interval that goes with it.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_RANK_TEST_H
#define HEAPSWEEP_COMPARE_ANALYSIS_RANK_TEST_H

#include <cstddef>
#include <vector>

struct RankTest {
  double u;        // pairs (a_i, b_j) with a_i > b_j, each tie counting 0.5
  double p_value;  // two-sided
  bool exact;      // from the permutation distribution, not the normal approximation
};

// The two-sided level of the test and of the interval that goes with it.
constexpr double TWO_SIDED_LEVEL = 0.05;

// Up to this many values in each sample the p-value is exact: the permutation distribution of
// the rank sum, ties included. Whole-tick times tie a lot, and there the normal approximation
// can be far off: by its formula 0.27 where the exact p is 0.57 (a case in the tests), 0.33
// where it is 1 (30 runs each, all but one tied). The exact distribution costs about 30 ms at
// 50 runs each (AMD EPYC, release build), little beside the runs; beyond that, the normal
// approximation with tie and continuity correction.
constexpr std::size_t EXACT_SAMPLE_LIMIT = 50;

// Throws std::invalid_argument when a sample is empty or holds a value that is not finite.
RankTest mann_whitney(const std::vector<double>& a, const std::vector<double>& b);

// The largest u for which P(U <= u) < TWO_SIDED_LEVEL / 2 when samples of m and n values have
// no ties, or -1 where there is none: the test rejects at TWO_SIDED_LEVEL exactly when the
// smaller of the two U statistics is at most this. Exact within EXACT_SAMPLE_LIMIT, from the
// normal approximation beyond it, like the test.
long critical_u(std::size_t m, std::size_t n);

#endif
