#include "compare/analysis/rank_test.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>

namespace {

// Twice the mid-ranks, which are whole numbers even where ties share a rank.
using DoubledScore = std::uint64_t;

struct RankedSamples {
  std::vector<DoubledScore> scores;  // of every value, in the order a then b
  double tie_sum = 0;                // sum of t^3 - t over the groups of t tied values
};

void check_sample(const std::vector<double>& sample) {
  if (sample.empty()) {
    throw std::invalid_argument("a rank test needs at least one value in each sample");
  }
  if (!std::all_of(sample.begin(), sample.end(), [](double v) { return std::isfinite(v); })) {
    throw std::invalid_argument("a rank test needs finite values");
  }
}

RankedSamples rank(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> values(a);
  values.insert(values.end(), b.begin(), b.end());
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return values[x] < values[y]; });
  RankedSamples ranked{std::vector<DoubledScore>(values.size()), 0};
  for (std::size_t first = 0; first < order.size();) {
    std::size_t last = first;
    while (last + 1 < order.size() && values[order[last + 1]] == values[order[first]]) {
      ++last;
    }
    // The 1-based positions first+1 .. last+1 share their mean; twice it is their sum.
    const DoubledScore doubled_mid_rank = first + last + 2;
    for (std::size_t i = first; i <= last; ++i) {
      ranked.scores[order[i]] = doubled_mid_rank;
    }
    const auto tied = static_cast<double>(last - first + 1);
    ranked.tie_sum += tied * tied * tied - tied;
    first = last + 1;
  }
  return ranked;
}

// How many of the ways to choose `m` of `scores` give each total: the permutation
// distribution of the first sample's doubled rank sum, indexed by that sum.
std::vector<double> rank_sum_counts(const std::vector<DoubledScore>& scores, std::size_t m) {
  const DoubledScore total = std::accumulate(scores.begin(), scores.end(), DoubledScore{0});
  std::vector<std::vector<double>> ways(m + 1, std::vector<double>(total + 1, 0.0));
  ways[0][0] = 1;
  DoubledScore reached = 0;
  for (std::size_t item = 0; item < scores.size(); ++item) {
    const DoubledScore score = scores[item];
    reached += score;
    for (std::size_t chosen = std::min(item + 1, m); chosen >= 1; --chosen) {
      for (DoubledScore sum = reached; sum >= score; --sum) {
        ways[chosen][sum] += ways[chosen - 1][sum - score];
      }
    }
  }
  return ways[m];
}

bool within_exact_limit(std::size_t m, std::size_t n) {
  return m <= EXACT_SAMPLE_LIMIT && n <= EXACT_SAMPLE_LIMIT;
}

// Outcomes at least as far from the mean as the observed one, in either direction: the
// distribution is not symmetric when ties share mid-ranks.
double exact_p_value(const RankedSamples& ranked, std::size_t m) {
  const std::vector<double> counts = rank_sum_counts(ranked.scores, m);
  const DoubledScore observed = std::accumulate(
      ranked.scores.begin(), ranked.scores.begin() + static_cast<long>(m), DoubledScore{0});
  const auto mean = static_cast<std::int64_t>(m * (ranked.scores.size() + 1));
  const std::int64_t distance = std::llabs(static_cast<std::int64_t>(observed) - mean);
  double extreme = 0;
  double all = 0;
  for (std::size_t sum = 0; sum < counts.size(); ++sum) {
    all += counts[sum];
    if (std::llabs(static_cast<std::int64_t>(sum) - mean) >= distance) {
      extreme += counts[sum];
    }
  }
  return std::min(1.0, extreme / all);
}

double null_sd_of_u(std::size_t m, std::size_t n, double tie_sum) {
  const auto mn = static_cast<double>(m * n);
  const auto total = static_cast<double>(m + n);
  return std::sqrt(mn / 12 * ((total + 1) - tie_sum / (total * (total - 1))));
}

double normal_p_value(double u, std::size_t m, std::size_t n, double tie_sum) {
  const double sd = null_sd_of_u(m, n, tie_sum);
  if (sd == 0) {
    return 1;  // every value tied: nothing tells the samples apart
  }
  const double corrected = std::max(0.0, std::abs(u - static_cast<double>(m * n) / 2) - 0.5);
  const boost::math::normal standard;
  return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(standard, corrected / sd)));
}

}  // namespace

RankTest mann_whitney(const std::vector<double>& a, const std::vector<double>& b) {
  check_sample(a);
  check_sample(b);
  const RankedSamples ranked = rank(a, b);
  const std::size_t m = a.size();
  const DoubledScore doubled_rank_sum = std::accumulate(
      ranked.scores.begin(), ranked.scores.begin() + static_cast<long>(m), DoubledScore{0});
  const double u = static_cast<double>(doubled_rank_sum) / 2 - static_cast<double>(m * (m + 1)) / 2;
  if (within_exact_limit(m, b.size())) {
    return {u, exact_p_value(ranked, m), true};
  }
  return {u, normal_p_value(u, m, b.size(), ranked.tie_sum), false};
}

long critical_u(std::size_t m, std::size_t n) {
  const double tail = TWO_SIDED_LEVEL / 2;
  if (!within_exact_limit(m, n)) {
    // P(U <= u) ~ Phi((u + 0.5 - mn/2) / sd) < tail, with the continuity correction.
    const boost::math::normal standard;
    const double bound = static_cast<double>(m * n) / 2 - 0.5 +
                         boost::math::quantile(standard, tail) * null_sd_of_u(m, n, 0);
    return std::max(-1L, static_cast<long>(std::ceil(bound)) - 1);
  }
  std::vector<DoubledScore> untied(m + n);
  std::iota(untied.begin(), untied.end(), DoubledScore{1});
  std::transform(untied.begin(), untied.end(), untied.begin(),
                 [](DoubledScore r) { return 2 * r; });
  const std::vector<double> counts = rank_sum_counts(untied, m);
  const double all = std::accumulate(counts.begin(), counts.end(), 0.0);
  // U = W - m(m+1)/2, so the doubled rank sum of U = u is 2u + m(m+1).
  const std::size_t lowest = m * (m + 1);
  double at_most = 0;
  long u = -1;
  for (std::size_t sum = lowest; sum < counts.size(); sum += 2) {
    at_most += counts[sum];
    if (at_most / all >= tail) {
      break;
    }
    u = static_cast<long>((sum - lowest) / 2);
  }
  return u;
}
