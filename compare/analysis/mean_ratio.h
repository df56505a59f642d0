// Baseline time over heap time from the means of their runs, with the 95% interval and the
// two-sided p of one test: Welch's t on the log of the ratio of means.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_MEAN_RATIO_H
#define HEAPSWEEP_COMPARE_ANALYSIS_MEAN_RATIO_H

#include "compare/analysis/mean_time.h"
#include "compare/analysis/speed_ratio.h"

// Why this interval. The ratio of two means, each from its own runs with its own spread:
// log(ratio) = log(mean_b) - log(mean_h), whose variance by the delta method is
// var_b / (n_b mean_b^2) + var_h / (n_h mean_h^2), taken with Welch-Satterthwaite's degrees of
// freedom, since the heaps' spreads differ. On the log scale the interval is symmetric about
// the estimate, so the quoted ratio always lies inside it, and it leaves out 1 exactly when p
// is below 0.05: the word, the ratio and the interval cannot disagree. Fieller's interval is the
// exact one for normal means but becomes unbounded as a mean nears 0 and is no better once each
// mean is resolved (mean_time.h), which the verdict asks for first; a bootstrap costs thousands
// of resamples per size and its coverage at 9 runs is no better. Its calibration (false calls,
// power, coverage at a known ratio) is measured in tests/compare/analysis/calibration_test.cpp
// and bench/verdict_calibration.cpp. The p is from Student's t and approximate, like the
// interval; it is labelled so.
struct MeanRatio {
  SpeedRatio ratio;  // of the means, with the interval
  double t = 0;      // log(ratio) over its standard error
  double degrees_of_freedom = 0;
  double p_value = 1;  // two-sided, approximate
};

// Both samples need at least two runs and a mean above 0; throws std::invalid_argument if not.
// A sample whose runs all read the same has no spread: with both so, the interval is the ratio
// itself, and p is 0, or 1 where the means are equal.
MeanRatio mean_ratio(const SampleMoments& baseline, const SampleMoments& heap);

#endif
