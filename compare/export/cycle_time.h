// A heap's time per cycle at one size, from the clock that serves it best: the program's own
// un-rounded readings where every completed run has them, else its whole-millisecond ticks.
// Every figure shown of a time, a throughput or a chart's point comes from here, so that each
// says the same and names its clock.
#ifndef HEAPSWEEP_COMPARE_EXPORT_CYCLE_TIME_H
#define HEAPSWEEP_COMPARE_EXPORT_CYCLE_TIME_H

#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"

struct CycleTime {
  // The geometric mean on Clock::NANOSECONDS, the program's un-rounded readings; the arithmetic
  // mean on Clock::TICKS, the whole milliseconds of its report.
  double nanoseconds = 0;
  double low_nanoseconds = 0;  // its 95% interval
  double high_nanoseconds = 0;
  bool resolved = false;  // as mean_time.h says
  std::size_t more_runs_needed = 0;
  Clock clock = Clock::TICKS;
};

inline constexpr double NANOSECONDS_PER_TICK = 1e6;

// Nothing where the size has no mean at all.
std::optional<CycleTime> cycle_time_of(const SizeSummary& summary);

// The clock that time rests on, as the files name it: "cycle_ns" where every completed run has
// its un-rounded cycles, "ticks" otherwise, and null where the size has no mean at all.
const char* clock_word_of(const SizeSummary& summary);

// The block size over the time: MB (2^20 bytes) per second; infinite for a time of 0.
double megabytes_per_second_of(std::uint64_t block_size, double nanoseconds);

// "190 ns", "7.02 us", "41.3 us", "4.10 ms", "1.25 s": three significant figures in the unit
// that fits.
std::string duration_text(double nanoseconds);

// Which clocks the figures of `summaries` came from.
struct ClocksUsed {
  bool unrounded = false;
  bool ticks = false;
};
ClocksUsed clocks_used(const std::vector<SizeSummary>& summaries);

// "from the program's un-rounded clock readings", "from its whole-millisecond ticks", or, where
// both served, which sizes each served.
std::string clocks_words(const ClocksUsed& used);

// The estimate the times of `used` are: "geometric mean" of un-rounded cycles, "mean" of ticks,
// or both where both clocks served.
std::string mean_words(const ClocksUsed& used);

// How many runs the figures of `heaps` rest on: "9 runs per heap", or where the count differs
// from size to size (--precision, capped runs that failed), "55 to 776 runs per heap and size".
std::string runs_words(const std::vector<std::string>& heaps,
                       const std::vector<SizeSummary>& summaries);

#endif
