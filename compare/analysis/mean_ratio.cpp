#include "compare/analysis/mean_ratio.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <stdexcept>

namespace {

// The variance of log(mean) by the delta method: var / (n mean^2).
double log_mean_variance(const SampleMoments& m) {
  return m.variance / (static_cast<double>(m.runs) * m.mean * m.mean);
}

}  // namespace

MeanRatio mean_ratio(const SampleMoments& baseline, const SampleMoments& heap) {
  if (baseline.runs < 2 || heap.runs < 2 || !(baseline.mean > 0) || !(heap.mean > 0)) {
    throw std::invalid_argument("a ratio of means needs two runs and a mean above 0 in each");
  }
  MeanRatio result;
  // The log of the one quotient, not a difference of logs: equal means then give exactly 0,
  // which a difference of two logarithms on x87, one rounded to double and one not, may not.
  const double estimate = baseline.mean / heap.mean;
  const double log_ratio = std::log(estimate);
  const double vb = log_mean_variance(baseline);
  const double vh = log_mean_variance(heap);
  const double variance = vb + vh;
  const auto db = static_cast<double>(baseline.runs - 1);
  const auto dh = static_cast<double>(heap.runs - 1);
  if (!(variance > 0)) {
    result.ratio = {estimate, estimate, estimate};
    result.degrees_of_freedom = db + dh;
    result.t = log_ratio == 0 ? 0 : std::copysign(HUGE_VAL, log_ratio);
    result.p_value = log_ratio == 0 ? 1 : 0;
    return result;
  }
  result.degrees_of_freedom = variance * variance / (vb * vb / db + vh * vh / dh);
  const double standard_error = std::sqrt(variance);
  const double half = two_sided_t_95(result.degrees_of_freedom) * standard_error;
  // The estimate from the division, the ends from the logs: min and max keep a last-bit
  // difference between the two from putting the estimate outside its interval.
  result.ratio = {estimate, std::min(estimate, std::exp(log_ratio - half)),
                  std::max(estimate, std::exp(log_ratio + half))};
  result.t = log_ratio / standard_error;
  const boost::math::students_t distribution(result.degrees_of_freedom);
  result.p_value = 2 * boost::math::cdf(boost::math::complement(distribution, std::abs(result.t)));
  return result;
}
