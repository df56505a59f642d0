// Whether the clock readings a probed process received are the ones behind a report, and each
// cycle's un-rounded time: pure functions of the readings and the parsed report.
#ifndef HEAPSWEEP_COMPARE_PROBE_CYCLE_READINGS_H
#define HEAPSWEEP_COMPARE_PROBE_CYCLE_READINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/probe/readings_format.h"
#include "compare/read/report_parser.h"

struct Readings {
  std::vector<ClockReading> kept;
  std::uint32_t lost = 0;  // beyond the file's capacity
};

struct ReadingsMatch {
  // "": the readings are the report's (their count fits, and each line's ticks are the ones
  // its two readings give); else why not.
  std::string mismatch;
  // One per report line: the cycle in nanoseconds, or nothing where the wall clock went
  // backwards or jumped during it.
  std::vector<std::optional<double>> cycle_nanoseconds;
  std::vector<std::uint64_t> unusable_sizes;  // the sizes of those cycles
};

// The readings of a sweep are the start-up snapshot, then two per completed line, and one more
// for a refused size. A run that ended well has exactly those; one that was cut short (killed,
// timed out) has at least those of its complete lines.
ReadingsMatch match_readings(const Readings& readings, const ParsedReport& report, bool ended_well);

// A cycle's readings that went backwards, or disagree with the monotonic times that bracket
// them by more than a slewing clock or the bracket itself explains, were made across a change
// of the wall clock.
std::optional<double> cycle_nanoseconds(const ClockReading& first, const ClockReading& second);

#endif
