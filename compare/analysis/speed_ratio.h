// How many times faster a heap is than the baseline, with the 95% interval that goes with the
// rank test: the verdict's method before the means (verdict.h), no longer called by it. It
// holds all n x m pairwise ratios in memory, so it is for samples of hundreds of runs, not tens
// of thousands. SpeedRatio itself is the verdict's too.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_SPEED_RATIO_H
#define HEAPSWEEP_COMPARE_ANALYSIS_SPEED_RATIO_H

#include <vector>

// Baseline time over heap time: above 1 the heap is faster. `low` is 0 and `high` infinite
// where the samples are too small to bound it.
struct SpeedRatio {
  double ratio;  // of the medians
  double low;
  double high;
};

// The interval is the distribution-free one for a shift in log time (Moses): the order
// statistics of the pairwise differences of log times, cut at critical_u, turned into a ratio
// by exp. Without ties it excludes 1 exactly when mann_whitney's p is below TWO_SIDED_LEVEL;
// ties, common with whole ticks, can part the two (the verdict then says no clear difference).
// The median ratio is the one people quote; it is not the interval's centre and may, in rare
// samples, lie outside it.
// Throws std::invalid_argument when a sample is empty or holds a negative or non-finite value.
SpeedRatio speed_ratio(const std::vector<double>& baseline_ticks,
                       const std::vector<double>& heap_ticks);

// Whether every value is a tick count: finite and not negative.
bool are_tick_counts(const std::vector<double>& ticks);

// The median (the mean of the middle two for an even count) of a non-empty sample.
double median_of(std::vector<double> values);

#endif
