#include "compare/analysis/mean_ratio.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "compare/analysis/rank_test.h"

namespace {

// Two values of the statistic this close, relative to each other, are the same value.
constexpr double SAME_STATISTIC = 1e-9;

struct Difference {
  double t = 0;
  double squared_error = 0;  // var_b / n_b + var_h / n_h
};

Difference welch_difference(const SampleMoments& b, const SampleMoments& h) {
  Difference d;
  d.squared_error =
      b.variance / static_cast<double>(b.runs) + h.variance / static_cast<double>(h.runs);
  const double step = b.mean - h.mean;
  if (d.squared_error > 0) {
    d.t = step / std::sqrt(d.squared_error);
  } else {
    d.t = step == 0 ? 0 : std::copysign(HUGE_VAL, step);
  }
  return d;
}

double welch_degrees_of_freedom(const SampleMoments& b, const SampleMoments& h) {
  const double vb = b.variance / static_cast<double>(b.runs);
  const double vh = h.variance / static_cast<double>(h.runs);
  const double denominator =
      vb * vb / static_cast<double>(b.runs - 1) + vh * vh / static_cast<double>(h.runs - 1);
  if (!(denominator > 0)) {
    return static_cast<double>(b.runs + h.runs - 2);
  }
  return (vb + vh) * (vb + vh) / denominator;
}

// One reading's share of a page at the geometric mean `log_mean` KiB, on the log scale.
double page_on_logs(double log_mean) {
  return std::log1p(PAGE_KIB / std::exp(log_mean));
}

// The moments the test uses on each clock's values: ticks and cycle times as moments_of gives
// them; peak memory's logs with a floor under their variance. Runs whose readings are all the
// same page count would have a variance of 0, and two such samples a page apart an interval of
// no width and a p of 0. As for ticks (mean_time.cpp), each reading is put off the sample's
// middle page at the rate (k + 1) / (n + 2), k being the readings that are, and its variance at
// no less than that of a one-page step at that rate.
SampleMoments moments_for(const std::vector<double>& values, Clock clock) {
  if (clock != Clock::KIBIBYTES) {
    return moments_of(values, clock);
  }
  SampleMoments m = moments_of(values, Clock::NANOSECONDS);
  if (m.runs < 2) {
    return m;
  }
  std::vector<double> sorted(values);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double middle = sorted[sorted.size() / 2];
  const auto off = static_cast<double>(
      std::count_if(values.begin(), values.end(), [&](double v) { return v != middle; }));
  const auto n = static_cast<double>(m.runs);
  const double rate = (off + 1) / (n + 2);
  const double step = page_on_logs(m.mean);
  m.variance = std::max(m.variance, rate * (1 - rate) * step * step);
  return m;
}

struct Permuted {
  double critical_value = 0;  // |T| above it has a permutation p below 0.05
  double p_value = 1;
};

// Two values of |T| the same within rounding: the same multiset summed in another order differs
// in its last bits, and with ties, as whole ticks have, a relabelling that is the observed one in
// effect must count as reaching it.
bool same_statistic(double a, double b) {
  return a >= b * (1 - SAME_STATISTIC) && b >= a * (1 - SAME_STATISTIC);
}

// |T(1)| over relabellings of the pooled runs into groups of the same sizes, the observed
// labelling counted among them. The p of a value is the share of labellings above it plus,
// where `half_the_ties`, half the share equal to it (Lancaster's mid-p), else all of it.
// p < 0.05 exactly where |t| exceeds the critical value returned.
// Whole ticks take few values, so |T| takes few too, and a large share of the labellings ties
// with the observed one: counting all the ties makes every p larger than the level it is read
// at, and identical heaps were called 0.6% of the time at 5 ticks with a 5% spread and 0.9% at
// 1.2 ticks. With half the ties, 2.2% and 3.9%, and no tick cell above 5% (docs/verdict.md).
Permuted permutation_of(const std::vector<double>& baseline, const std::vector<double>& heap,
                        Clock clock, double observed, bool half_the_ties) {
  std::vector<double> pooled(baseline);
  pooled.insert(pooled.end(), heap.begin(), heap.end());
  const std::size_t nb = baseline.size();
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): a fixed seed, so the same runs judge the same.
  std::mt19937_64 random(0x68656170737765ULL);
  std::vector<double> b(nb);
  std::vector<double> h(heap.size());
  std::vector<double> statistics;
  statistics.reserve(PERMUTATIONS + 1);
  statistics.push_back(std::abs(observed));
  for (int i = 0; i < PERMUTATIONS; ++i) {
    for (std::size_t k = 0; k < nb; ++k) {
      std::uniform_int_distribution<std::size_t> pick(k, pooled.size() - 1);
      std::swap(pooled[k], pooled[pick(random)]);
    }
    std::copy(pooled.begin(), pooled.begin() + static_cast<std::ptrdiff_t>(nb), b.begin());
    std::copy(pooled.begin() + static_cast<std::ptrdiff_t>(nb), pooled.end(), h.begin());
    statistics.push_back(
        std::abs(welch_difference(moments_for(b, clock), moments_for(h, clock)).t));
  }
  std::sort(statistics.begin(), statistics.end(), std::greater<>());
  // Down the distinct values from the largest: the critical value is the first whose p reaches
  // 0.05, for every value above it has a p below.
  const auto labellings = static_cast<double>(statistics.size());
  Permuted result;
  bool critical_found = false;
  std::size_t above = 0;
  for (std::size_t first = 0; first < statistics.size();) {
    std::size_t end = first;
    while (end < statistics.size() && same_statistic(statistics[end], statistics[first])) {
      ++end;
    }
    const auto tied = static_cast<double>(end - first);
    const double p = (static_cast<double>(above) + (half_the_ties ? tied / 2 : tied)) / labellings;
    if (!critical_found && p >= TWO_SIDED_LEVEL) {
      result.critical_value = statistics[first];
      critical_found = true;
    }
    if (same_statistic(statistics[first], std::abs(observed))) {
      result.p_value = p;
    }
    above = end;
    first = end;
  }
  return result;
}

// The critical value and p from `result.t` and its degrees of freedom: Student's, and the
// relabellings' up to PERMUTED_RUNS_AT_MOST runs, the larger of each.
void set_critical_value(const std::vector<double>& baseline, const std::vector<double>& heap,
                        Clock clock, MeanRatio& result) {
  const boost::math::students_t student(result.degrees_of_freedom);
  result.p_value = 2 * boost::math::cdf(boost::math::complement(student, std::abs(result.t)));
  result.critical_value = two_sided_t_95(result.degrees_of_freedom);
  if (baseline.size() + heap.size() <= PERMUTED_RUNS_AT_MOST) {
    if (clock == Clock::SECONDS) {
      // A command's wall times: with a run slowed 1.2x to 2x in a tenth of the runs, Student's t
      // as a floor called 1.05% of simulated A/A comparisons at 10 runs. The relabellings alone
      // hold the level there, but on runs that differ they pool the two heaps' times and widen
      // each group's spread: their critical value falls, and the interval held a true 1.2x in
      // 92% of comparisons. Relabelled with the heap's runs moved onto the baseline's mean, they
      // see the spread the runs have about their own mean, whatever the difference
      // (docs/commands.md has the figures of both).
      std::vector<double> moved(heap);
      const double shift = moments_of(baseline, clock).mean - moments_of(heap, clock).mean;
      for (double& value : moved) {
        value += shift;
      }
      const Permuted permuted = permutation_of(baseline, moved, clock, result.t, false);
      result.critical_value = permuted.critical_value;
      result.p_value = permuted.p_value;
      return;
    }
    const Permuted permuted =
        permutation_of(baseline, heap, clock, result.t, clock == Clock::TICKS);
    result.critical_value = std::max(result.critical_value, permuted.critical_value);
    result.p_value = std::max(result.p_value, permuted.p_value);
  }
}

// The word is the test's, p below 0.05; where |t| sits on the critical value within rounding,
// the interval's end near 1 is moved by that rounding to agree with it.
void agree_with_the_test(double estimate, bool called, double& low, double& high) {
  if (!called) {
    low = std::min(low, 1.0);
    high = std::max(high, 1.0);
  } else if (low <= 1 && 1 <= high) {
    (estimate > 1 ? low : high) = std::nextafter(1.0, estimate);
  }
}

std::vector<double> logs_of(const std::vector<double>& cycles) {
  std::vector<double> logs;
  logs.reserve(cycles.size());
  for (const double c : cycles) {
    logs.push_back(std::log(c));
  }
  return logs;
}

// On the logs the interval for the difference is Welch's, exp'd: symmetric about the estimate.
MeanRatio geometric_mean_ratio(const std::vector<double>& baseline, const std::vector<double>& heap,
                               Clock clock) {
  if (!std::all_of(baseline.begin(), baseline.end(), [](double c) { return c > 0; }) ||
      !std::all_of(heap.begin(), heap.end(), [](double c) { return c > 0; })) {
    throw std::invalid_argument("a cycle time must be above 0 nanoseconds");
  }
  const std::vector<double> lb = logs_of(baseline);
  const std::vector<double> lh = logs_of(heap);
  const SampleMoments b = moments_for(lb, clock);
  const SampleMoments h = moments_for(lh, clock);
  MeanRatio result;
  const Difference d = welch_difference(b, h);
  result.t = d.t;
  result.degrees_of_freedom = welch_degrees_of_freedom(b, h);
  const double estimate = std::exp(b.mean - h.mean);
  result.ratio = {estimate, estimate, estimate};
  if (!(d.squared_error > 0)) {
    result.p_value = d.t == 0 ? 1 : 0;
    return result;
  }
  set_critical_value(lb, lh, clock, result);
  const double half = result.critical_value * std::sqrt(d.squared_error);
  double low = std::exp(b.mean - h.mean - half);
  double high = std::exp(b.mean - h.mean + half);
  agree_with_the_test(estimate, result.p_value < 0.05, low, high);
  result.ratio = {estimate, std::min(estimate, low), std::max(estimate, high)};
  return result;
}

}  // namespace

MeanRatio mean_ratio(const std::vector<double>& baseline, const std::vector<double>& heap,
                     Clock clock) {
  if (baseline.size() < 2 || heap.size() < 2 || !are_readings(baseline) || !are_readings(heap)) {
    throw std::invalid_argument("a ratio of means needs two readings of 0 or more in each");
  }
  if (clock != Clock::TICKS) {
    return geometric_mean_ratio(baseline, heap, clock);
  }
  const SampleMoments b = moments_of(baseline, clock);
  const SampleMoments h = moments_of(heap, clock);
  MeanRatio result;
  const Difference d = welch_difference(b, h);
  result.t = d.t;
  result.degrees_of_freedom = welch_degrees_of_freedom(b, h);
  const double estimate = h.mean > 0 ? b.mean / h.mean : HUGE_VAL;
  result.ratio = {estimate, estimate, estimate};
  if (!(d.squared_error > 0)) {
    // No spread on either side: the means are the times.
    result.p_value = d.t == 0 ? 1 : 0;
    result.bounded = b.mean > 0 && h.mean > 0;
    return result;
  }
  set_critical_value(baseline, heap, clock, result);
  const double c2 = result.critical_value * result.critical_value;
  const double sb = b.variance / static_cast<double>(b.runs);
  const double sh = h.variance / static_cast<double>(h.runs);
  // (mean_b - rho mean_h)^2 <= c^2 (sb + rho^2 sh): a rho^2 - 2 mean_b mean_h rho + e <= 0.
  const double a = h.mean * h.mean - c2 * sh;
  const double e = b.mean * b.mean - c2 * sb;
  if (!(a > 0) || !(e > 0)) {
    result.bounded = false;
    return result;
  }
  const double root = std::sqrt(c2 * (sb * a + b.mean * b.mean * sh));
  const double centre = b.mean * h.mean;
  // The product form of the smaller root keeps its digits where the two terms nearly cancel.
  double high = (centre + root) / a;
  double low = e / (centre + root);
  agree_with_the_test(estimate, result.p_value < 0.05, low, high);
  result.ratio = {estimate, std::min(estimate, low), std::max(estimate, high)};
  return result;
}

double runs_to_bound(double mean, double variance, double critical_value) {
  return std::floor(critical_value * critical_value * variance / (mean * mean)) + 1;
}
