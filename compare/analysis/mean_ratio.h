// Baseline time over heap time from the means of their runs, with its 95% interval and the
// two-sided p of one test.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_MEAN_RATIO_H
#define HEAPSWEEP_COMPARE_ANALYSIS_MEAN_RATIO_H

#include <vector>

#include "compare/analysis/mean_time.h"
#include "compare/analysis/speed_ratio.h"

// Why this interval. On whole ticks, the ratio rho of two means holds exactly where
//   T(rho) = (mean_b - rho mean_h) / sqrt(var_b / n_b + rho^2 var_h / n_h)
// lies within a critical value c; the rho that do are Fieller's interval, and T(1) is Welch's t
// on the difference of the means, so the interval leaves out 1 exactly when that t exceeds c:
// the word, the ratio and the interval cannot disagree, and the ratio itself (T = 0) always
// lies inside. The interval is unbounded where either mean is not told apart from 0 at c: too
// coarse, in place of a gate on each mean's own width, which admitted the samples that happened
// to catch few stalls and so understated their spread. A mean of ticks is the time even below
// one tick (mean_time.h), which no other statistic of whole ticks is.
// On un-rounded cycle times the same test runs on their logarithms: the ratio is of geometric
// means, its interval exp(d -+ c se), symmetric on the log scale about the estimate. A cycle's
// time has a floor and a heavy right tail, and some runs pay a first use that others do not;
// the mean of such times is carried by its few slow runs, and in simulation the ratio of means
// judged only a quarter of the A/A comparisons with a first-use cost at 10 runs and called a
// true 1.25x 4% of the time under a heavy tail, where the logs called it 21% with the level
// held (docs/verdict.md has the comparison with medians, trimmed means and Hodges-Lehmann).
// c is the larger of two: Student's t at Welch-Satterthwaite's degrees of freedom, and the 95%
// point of |T(1)| over PERMUTATIONS relabellings of the pooled runs. Under right skew a sample's
// mean and variance rise together and Welch's t leans to one side; the relabellings see that
// skew in the runs themselves, and with identical heaps the runs are exchangeable, so the
// level holds at any count. Beyond PERMUTED_RUNS_AT_MOST runs in all Student's t alone serves:
// the means are then near normal, and the relabellings would cost seconds per size.
// The delta method on the log of the ratio, used before, divided each heap's variance by its
// own squared mean; under skew that called identical heaps different 8-13% of the time.
// Calibration: tests/compare/analysis/calibration_test.cpp, bench/verdict_calibration.cpp.
// A command's readings take the logarithmic path with two differences (mean_time.h): wall times
// (Clock::SECONDS) at the relabellings' critical value alone, the heap's runs moved onto the
// baseline's mean first; peak memory (Clock::KIBIBYTES) with a one-page floor under each log's
// variance. Calibration: tests/compare/analysis/workload_calibration_test.cpp,
// bench/workload_calibration.cpp, docs/commands.md.
struct MeanRatio {
  SpeedRatio ratio;  // of the means (geometric for cycle times), with its interval
  double t = 0;      // Welch's t on the difference of the means (of the logs for cycles), T(1)
  double degrees_of_freedom = 0;
  double p_value = 1;  // two-sided: the larger of Student's and the permutations'; approximate
  double critical_value = 0;
  // False where the interval is unbounded (either mean within c standard errors of 0); `ratio`
  // then holds the estimate alone.
  bool bounded = true;
};

inline constexpr int PERMUTATIONS = 1999;
inline constexpr std::size_t PERMUTED_RUNS_AT_MOST = 300;

// Both samples need at least two runs, each value finite and not negative, and above 0 for
// cycle times; throws std::invalid_argument if not. The relabellings are drawn from a fixed seed,
// so the same runs give the same verdict every time. A pair of samples whose runs all read the same
// have no spread: the interval is the ratio itself, and p is 0, or 1 where the means are equal.
MeanRatio mean_ratio(const std::vector<double>& baseline, const std::vector<double>& heap,
                     Clock clock);

// Runs of one side whose mean `m` and variance `v` would tell that mean apart from 0 at the
// critical value c: the least n with m^2 > c^2 v / n.
double runs_to_bound(double mean, double variance, double critical_value);

#endif
