/*
 * Reduces a size's summary to one mean time in nanoseconds and puts that time, its clock and its
 * run count into words. cycle_time_of chooses between the two clocks, and the functions that name
 * a clock ask it instead of looking at the summary, so a caption and the figure beside it rest on
 * the same choice. clocks_used gathers those choices into two flags, from which clocks_words and
 * mean_words pick their phrases. No state is kept between calls.
 */
#include "compare/export/cycle_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

std::optional<CycleTime> cycle_time_of(const SizeSummary& summary) {
  if (summary.mean_nanoseconds) {
    const TimeEstimate& t = *summary.mean_nanoseconds;
    return CycleTime{t.ticks, t.low, t.high, t.resolved, t.more_runs_needed, Clock::NANOSECONDS};
  }
  // Only the three times are scaled, while the flag and the run count carry over as they stand: a
  // mean of 2.5 ticks becomes 2,500,000 ns.
  if (summary.mean_ticks) {
    const TimeEstimate& t = *summary.mean_ticks;
    return CycleTime{t.ticks * NANOSECONDS_PER_TICK,
                     t.low * NANOSECONDS_PER_TICK,
                     t.high * NANOSECONDS_PER_TICK,
                     t.resolved,
                     t.more_runs_needed,
                     Clock::TICKS};
  }
  return std::nullopt;
}

double megabytes_per_second_of(std::uint64_t block_size, double nanoseconds) {
  // A mean of whole milliseconds can be 0, and infinity then stands in for the division.
  if (nanoseconds <= 0) {
    return std::numeric_limits<double>::infinity();
  }
  // 1,048,576 bytes in 2,000,000 ns is 1 MB over 0.002 s, so 500.
  return static_cast<double>(block_size) / (1024.0 * 1024.0) / (nanoseconds / 1e9);
}

std::string duration_text(double nanoseconds) {
  struct Unit {
    double nanoseconds;
    const char* name;
  };
  constexpr Unit UNITS[] = {{1e9, "s"}, {1e6, "ms"}, {1e3, "us"}, {1, "ns"}};
  const Unit* unit = &UNITS[3];
  for (const Unit& u : UNITS) {
    // 999.6 us reads as 1.00 ms, not as 1000 us.
    if (nanoseconds >= u.nanoseconds * 0.9995) {
      unit = &u;
      break;
    }
  }
  const double value = nanoseconds / unit->nanoseconds;
  // The cut-offs sit where rounding would add a digit: 9.996 us prints as 10.0, not 10.00, and
  // 99.96 us as 100, not 100.0. Nanoseconds get no decimals.
  const int decimals = unit == &UNITS[3] || value >= 99.95 ? 0 : value >= 9.995 ? 1 : 2;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit->name);
  return text;
}

ClocksUsed clocks_used(const std::vector<SizeSummary>& summaries) {
  ClocksUsed used;
  for (const SizeSummary& s : summaries) {
    if (const std::optional<CycleTime> t = cycle_time_of(s)) {
      (t->clock == Clock::NANOSECONDS ? used.unrounded : used.ticks) = true;
    }
  }
  return used;
}

std::string clocks_words(const ClocksUsed& used) {
  if (used.unrounded && used.ticks) {
    return "from the program's un-rounded clock readings, and marked * from its whole-millisecond "
           "ticks where some run had no un-rounded reading";
  }
  if (used.unrounded) {
    return "from the program's un-rounded clock readings";
  }
  return "from the program's whole-millisecond ticks";
}

std::string mean_words(const ClocksUsed& used) {
  if (used.unrounded && used.ticks) {
    return "geometric mean (arithmetic where marked *)";
  }
  return used.unrounded ? "geometric mean" : "mean";
}

std::string runs_words(const std::vector<std::string>& heaps,
                       const std::vector<SizeSummary>& summaries) {
  int fewest = 0;
  int most = 0;
  for (const SizeSummary& s : summaries) {
    if (std::find(heaps.begin(), heaps.end(), s.heap) == heaps.end() || s.completed_runs == 0) {
      continue;
    }
    // 0 means no count seen yet; it cannot be mistaken for a real one because sizes without
    // completed runs were skipped above.
    fewest = fewest == 0 ? s.completed_runs : std::min(fewest, s.completed_runs);
    most = std::max(most, s.completed_runs);
  }
  if (fewest == most) {
    return std::to_string(most) + (most == 1 ? " run per heap" : " runs per heap");
  }
  return std::to_string(fewest) + " to " + std::to_string(most) + " runs per heap and size";
}

const char* clock_word_of(const SizeSummary& summary) {
  const std::optional<CycleTime> time = cycle_time_of(summary);
  if (!time) {
    return nullptr;
  }
  return time->clock == Clock::NANOSECONDS ? "cycle_ns" : "ticks";
}
