#include "compare/analysis/mean_time.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

double half_width_share(double t, double variance, double runs, double mean) {
  return t * std::sqrt(variance / runs) / mean;
}

// The runs at which the interval would come within RESOLVED_HALF_WIDTH if the mean and the
// spread stayed as observed: n = (t sd / (share mean))^2, with t taken at the n found until it
// settles. Where every reading was 0 the mean is below about 3/n ticks (the rule of three), and
// a mean of that much, read as 0 or 1 tick, gives the fewest runs that could do.
double runs_to_resolve(SampleMoments m) {
  if (m.mean == 0) {
    m.mean = std::min(1.0, 3 / static_cast<double>(std::max<std::size_t>(1, m.runs)));
    m.variance = m.mean * (1 - m.mean);
  }
  const double cv_over_share = std::sqrt(m.variance) / (m.mean * RESOLVED_HALF_WIDTH);
  const double at_least =
      std::max(static_cast<double>(FEWEST_RUNS), static_cast<double>(m.runs) + 1);
  double runs = at_least;
  for (int pass = 0; pass < 8; ++pass) {
    const double t = two_sided_t_95(runs - 1);
    runs = std::max(at_least, std::ceil(t * t * cv_over_share * cv_over_share));
  }
  return runs;
}

}  // namespace

const char* clock_name(Clock clock) {
  switch (clock) {
    case Clock::TICKS:
      return "ticks";
    case Clock::NANOSECONDS:
      return "nanoseconds";
    case Clock::SECONDS:
      return "seconds";
    case Clock::KIBIBYTES:
      return "KiB";
  }
  return "?";
}

SampleMoments moments_of(const std::vector<double>& readings, Clock clock) {
  // Welford's update: no sum of squares to lose its digits over tens of thousands of runs.
  SampleMoments m;
  double squares = 0;
  for (const double t : readings) {
    ++m.runs;
    const double step = t - m.mean;
    m.mean += step / static_cast<double>(m.runs);
    squares += step * (t - m.mean);
  }
  if (m.runs < 2) {
    return m;
  }
  if (clock != Clock::TICKS) {
    m.variance = squares / static_cast<double>(m.runs - 1);
    return m;
  }
  const auto n = static_cast<double>(m.runs);
  // Whole ticks hide a cycle's spread: ten cycles of 1.2 ticks all read 1 a tenth of the time,
  // and their sample variance of 0 would claim the time exactly 1. Each reading is off its
  // nearest whole tick at some rate; with k of n readings off the mean's nearest tick, that
  // rate is put at (k + 1) / (n + 2) (Laplace's rule of succession, which stays above 0), and
  // a reading's variance at no less than that of a one-tick step at that rate. Where the
  // readings spread over several ticks, as at 30 ticks with 5%, their own variance is larger.
  // Without it, 10 runs at 1 and 0.91 ticks held the true ratio in 78% of their intervals
  // (bench/companion_calibration.sh); with it, 96% and more (bench/verdict_calibration.cpp).
  const double nearest = std::round(m.mean);
  double off = 0;
  for (const double t : readings) {
    off += t != nearest ? 1 : 0;
  }
  const double rate = (off + 1) / (n + 2);
  m.variance = std::max(squares / (n - 1), rate * (1 - rate));
  return m;
}

double two_sided_t_95(double degrees_of_freedom) {
  if (!(degrees_of_freedom > 0)) {
    return std::numeric_limits<double>::infinity();
  }
  const boost::math::students_t distribution(degrees_of_freedom);
  return boost::math::quantile(boost::math::complement(distribution, 0.025));
}

bool are_readings(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(),
                     [](double t) { return std::isfinite(t) && t >= 0; });
}

TimeEstimate mean_time(const std::vector<double>& readings, Clock clock) {
  if (clock != Clock::TICKS) {
    return geometric_mean_time(readings);
  }
  if (readings.empty()) {
    throw std::invalid_argument("a mean time needs at least one run");
  }
  if (!are_readings(readings)) {
    throw std::invalid_argument(std::string("a mean time needs ") +
                                (clock == Clock::TICKS ? "tick counts" : "cycle times") +
                                " of 0 or more");
  }
  return mean_time(moments_of(readings, clock));
}

TimeEstimate mean_time(const SampleMoments& m) {
  TimeEstimate estimate;
  estimate.ticks = m.mean;
  estimate.runs = m.runs;
  const auto n = static_cast<double>(m.runs);
  const double half = m.runs > 1 ? two_sided_t_95(n - 1) * std::sqrt(m.variance / n)
                                 : std::numeric_limits<double>::infinity();
  estimate.low = std::max(0.0, m.mean - half);
  estimate.high = m.mean + half;
  estimate.resolved =
      m.runs >= FEWEST_RUNS && m.mean > 0 &&
      half_width_share(two_sided_t_95(n - 1), m.variance, n, m.mean) <= RESOLVED_HALF_WIDTH;
  if (!estimate.resolved) {
    const double more = runs_to_resolve(m) - n;
    estimate.more_runs_needed = more < 1 ? 1 : static_cast<std::size_t>(more);
  }
  return estimate;
}

TimeEstimate geometric_mean_time(const std::vector<double>& cycles) {
  if (cycles.empty()) {
    throw std::invalid_argument("a mean time needs at least one run");
  }
  std::vector<double> logs;
  logs.reserve(cycles.size());
  for (const double c : cycles) {
    if (!(c > 0) || !std::isfinite(c)) {
      throw std::invalid_argument("a geometric mean needs cycle times above 0");
    }
    logs.push_back(std::log(c));
  }
  const SampleMoments m = moments_of(logs, Clock::NANOSECONDS);
  TimeEstimate estimate;
  estimate.ticks = std::exp(m.mean);
  estimate.runs = m.runs;
  const auto n = static_cast<double>(m.runs);
  const double half = m.runs > 1 ? two_sided_t_95(n - 1) * std::sqrt(m.variance / n)
                                 : std::numeric_limits<double>::infinity();
  estimate.low = std::exp(m.mean - half);
  estimate.high = std::exp(m.mean + half);
  // The ratio of geometric means is bounded at any spread; what it waits for is the runs.
  estimate.resolved = m.runs >= FEWEST_RUNS;
  if (!estimate.resolved) {
    estimate.more_runs_needed = FEWEST_RUNS - m.runs;
  }
  return estimate;
}

double megabytes_per_second_at(double block_size, double ticks) {
  return block_size / 1048576.0 * 1000.0 / ticks;
}
