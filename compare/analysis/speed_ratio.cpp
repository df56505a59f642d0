#include "compare/analysis/speed_ratio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "compare/analysis/rank_test.h"

namespace {

// A cycle under one tick reads 0, which has no logarithm. It lasted somewhere in [0, 1) ticks:
// half a tick is the middle of that, keeps it below every timed run and tied with the other
// zeros, which is all the ranks know of it.
double ticks_for_logs(double ticks) {
  return ticks == 0 ? 0.5 : ticks;
}

std::vector<double> usable_ticks(const std::vector<double>& ticks) {
  if (ticks.empty()) {
    throw std::invalid_argument("a speed ratio needs at least one run of each heap");
  }
  if (!are_tick_counts(ticks)) {
    throw std::invalid_argument("a speed ratio needs tick counts of 0 or more");
  }
  std::vector<double> usable(ticks.size());
  std::transform(ticks.begin(), ticks.end(), usable.begin(), ticks_for_logs);
  return usable;
}

}  // namespace

bool are_tick_counts(const std::vector<double>& ticks) {
  return std::all_of(ticks.begin(), ticks.end(),
                     [](double t) { return std::isfinite(t) && t >= 0; });
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

SpeedRatio speed_ratio(const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks) {
  const std::vector<double> baseline = usable_ticks(baseline_ticks);
  const std::vector<double> heap = usable_ticks(heap_ticks);
  const double ratio = median_of(baseline) / median_of(heap);

  const long cut = critical_u(baseline.size(), heap.size());
  if (cut < 0) {
    return {ratio, 0, std::numeric_limits<double>::infinity()};
  }
  // The order statistics of the pairwise differences of log times are the logs of those of the
  // pairwise ratios, so the ratios are sorted instead. One division each also keeps equal times
  // at exactly 1 and equal ratios equal, where log(b) - log(h) on a machine with wider float
  // registers (x87) can leave a tie a hair away from 0 when one logarithm was rounded to
  // double and the other was not.
  std::vector<double> ratios;
  ratios.reserve(baseline.size() * heap.size());
  for (const double b : baseline) {
    for (const double h : heap) {
      ratios.push_back(b / h);
    }
  }
  std::sort(ratios.begin(), ratios.end());
  // The (cut+1)-th smallest and the (cut+1)-th largest ratio.
  const auto low = static_cast<std::size_t>(cut);
  const std::size_t high = ratios.size() - 1 - low;
  return {ratio, ratios[low], ratios[high]};
}
