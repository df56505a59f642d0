// A heap's time at one block size from the mean of its runs' readings, with its 95% interval,
// and whether that interval is narrow enough to judge by.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_MEAN_TIME_H
#define HEAPSWEEP_COMPARE_ANALYSIS_MEAN_TIME_H

#include <cstddef>
#include <vector>

// On ticks, the mean rather than the median, at every size: the clock's tick boundaries fall at
// a random phase against the start of a cycle, so a cycle of d ticks reads floor(phase + d),
// whose mean over runs is d even where d is under one tick. The median of such readings is a
// whole or half tick and tells nothing below a few ticks. On un-rounded cycle times, the
// geometric mean, as the verdict's ratio is (mean_ratio.h). One estimate per clock keeps the
// table's columns and the ratio on the same footing.
// What clock the readings came from. Whole ticks hide a cycle's spread and get a floor under
// their variance (mean_time.cpp); the program's own un-rounded readings, in nanoseconds, carry
// their spread themselves.
// SECONDS: a command's wall times, judged on their logs as cycle times are, but at the
// permutation critical value alone (mean_ratio.cpp): a run slowed now and then by the rest of the
// machine makes Student's t too cautious there.
// KIBIBYTES: peak resident memory, which the kernel counts in whole pages; judged on its logs as
// cycle times are, with a floor under their variance for the page each reading is rounded to
// (mean_ratio.cpp), so that runs that all read the same page count tell no more than a page.
enum class Clock { TICKS, NANOSECONDS, SECONDS, KIBIBYTES };

// The page that peak memory readings are whole multiples of, in KiB: the base page of x86-64 and
// of most other systems. Where pages are larger the floor is too low, never too high.
inline constexpr double PAGE_KIB = 4;

// "ticks", "nanoseconds": for the outputs that say which clock a figure rests on.
const char* clock_name(Clock clock);

struct SampleMoments {
  std::size_t runs = 0;
  double mean = 0;
  // The sample variance (n - 1 in the denominator), but no less than the clock's whole ticks
  // leave unseen (mean_time.cpp); 0 for one run.
  double variance = 0;
};

// In two passes and constant memory, however many runs.
SampleMoments moments_of(const std::vector<double>& readings, Clock clock = Clock::TICKS);

// The least number of runs behind a verdict: with fewer, the spread of the runs, which every
// interval rests on, is guessed from under three degrees of freedom.
constexpr std::size_t FEWEST_RUNS = 4;

// A mean is resolved when its 95% interval lies within this share of it on either side. Below
// that the log of the mean, on which the ratio's interval is built, is too curved over the
// interval for its linear approximation to hold (checked by simulation of sub-tick readings:
// see tests/compare/analysis/calibration_test.cpp).
constexpr double RESOLVED_HALF_WIDTH = 0.5;

struct TimeEstimate {
  double ticks = 0;  // the mean, in the clock's unit: ticks, or nanoseconds for the cycles
  double low = 0;    // the 95% interval, Student's t on the runs' spread; low is at least 0
  double high = 0;
  std::size_t runs = 0;
  bool resolved = false;  // at least FEWEST_RUNS and within RESOLVED_HALF_WIDTH
  // About how many more runs would resolve it, from the observed spread; 0 when resolved. Where
  // every reading was 0 (ticks == 0) it is the least that could, from the rule of three.
  std::size_t more_runs_needed = 0;
};

// The 95% interval of Student's t with `degrees_of_freedom` (fractional ones too): the t with
// P(|T| > t) = 0.05.
double two_sided_t_95(double degrees_of_freedom);

// Throws std::invalid_argument when the sample is empty or holds a negative or non-finite value.
// On ticks, the arithmetic mean with Student's interval; on nanoseconds, the geometric mean
// (geometric_mean_time).
TimeEstimate mean_time(const std::vector<double>& readings, Clock clock = Clock::TICKS);

// exp(mean log) of cycle times, with the interval exp(mean log -+ t se) that the verdict's ratio
// is built from: resolved exactly where the verdict's interval is bounded, from FEWEST_RUNS on.
// Throws std::invalid_argument when the sample is empty or holds a time not above 0.
TimeEstimate geometric_mean_time(const std::vector<double>& cycles);

// Whether every value is a reading: finite and not negative.
bool are_readings(const std::vector<double>& values);

// The same from the moments, for callers that have them.
TimeEstimate mean_time(const SampleMoments& moments);

// Block size over time in the report's units: megabytes (1,048,576 bytes) per second of
// 1,000 ticks. Infinite for a time of 0.
double megabytes_per_second_at(double block_size, double ticks);

#endif
