#include "compare/probe/cycle_readings.h"

#include <ctime>

#include "compare/analysis/verdict_line.h"
#include "timing/clock_internals.h"

namespace {

// A cycle's two readings and the monotonic times around them may differ by the bracket's own
// calls (tens of nanoseconds, more if the process is preempted between them) and by a clock
// that is being slewed (at most 0.05%); a larger gap is a change of the wall clock.
constexpr double BRACKET_SLACK_NANOSECONDS = 200e3;
constexpr double SLEW_FRACTION = 1e-3;

// The calendar time heapsweep makes of a reading: its local date and time to the millisecond,
// converted back as its clock converts it.
CalendarTime calendar_time_of_reading(const ClockReading& reading) {
  const auto seconds = static_cast<std::time_t>(reading.seconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  return calendar_time_of(LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    local.tm_hour, local.tm_min, local.tm_sec,
                                    static_cast<int>(reading.nanoseconds / 1000000)});
}

// The elapsed ticks heapsweep computes for a cycle, as it prints them: nothing unless positive.
std::optional<std::uint64_t> ticks_of(const ClockReading& start, const ClockReading& first,
                                      const ClockReading& second) {
  const CalendarTime origin = calendar_time_of_reading(start);
  const std::uint32_t from = ticks_between(origin, calendar_time_of_reading(first));
  const std::uint32_t to = ticks_between(origin, calendar_time_of_reading(second));
  const auto elapsed = static_cast<std::int32_t>(to - from);
  return elapsed > 0 ? std::optional<std::uint64_t>(elapsed) : std::nullopt;
}

std::string ticks_text(std::optional<std::uint64_t> ticks) {
  return ticks ? std::to_string(*ticks) + " ticks" : "no tick";
}

bool is_wall_clock_reading(const ClockReading& reading) {
  return reading.result == 0 && reading.clock == CLOCK_REALTIME && reading.nanoseconds >= 0 &&
         reading.nanoseconds < 1000000000;
}

}  // namespace

std::optional<double> cycle_nanoseconds(const ClockReading& first, const ClockReading& second) {
  const double wall = static_cast<double>(second.seconds - first.seconds) * 1e9 +
                      static_cast<double>(second.nanoseconds - first.nanoseconds);
  if (wall < 0) {
    return std::nullopt;
  }
  if (first.monotonic_nanoseconds != 0 && second.monotonic_nanoseconds != 0) {
    const auto bracket =
        static_cast<double>(second.monotonic_nanoseconds - first.monotonic_nanoseconds);
    const double slack = BRACKET_SLACK_NANOSECONDS + SLEW_FRACTION * bracket;
    if (bracket < 0 || wall > bracket + slack || bracket - wall > slack) {
      return std::nullopt;
    }
  }
  return wall;
}

ReadingsMatch match_readings(const Readings& readings, const ParsedReport& report,
                             bool ended_well) {
  ReadingsMatch match;
  const std::size_t lines = report.lines.size();
  const std::size_t needed = 1 + 2 * lines;
  const std::size_t whole = needed + (report.refused_block_size ? 1 : 0);
  const std::size_t count = readings.kept.size() + readings.lost;
  if (ended_well ? count != whole : count < needed) {
    match.mismatch = std::to_string(count) + " clock readings where the report's " +
                     std::to_string(lines) + " lines" +
                     (report.refused_block_size ? " and refusal" : "") + " take " +
                     (ended_well ? "" : "at least ") + std::to_string(ended_well ? whole : needed);
    return match;
  }
  if (readings.kept.size() < needed) {
    match.mismatch = "more readings than the probe could keep";
    return match;
  }
  for (std::size_t i = 0; i < needed; ++i) {
    if (!is_wall_clock_reading(readings.kept[i])) {
      match.mismatch = "reading " + std::to_string(i + 1) + " is not one of the wall clock";
      return match;
    }
  }
  const ClockReading& start = readings.kept[0];
  for (std::size_t line = 0; line < lines; ++line) {
    const ClockReading& first = readings.kept[1 + 2 * line];
    const ClockReading& second = readings.kept[2 + 2 * line];
    const std::optional<std::uint64_t> ticks = ticks_of(start, first, second);
    if (ticks != report.lines[line].ticks) {
      match.mismatch = "the line of " + size_name(report.lines[line].block_size) + " says " +
                       ticks_text(report.lines[line].ticks) + " where its readings give " +
                       ticks_text(ticks);
      match.cycle_nanoseconds.clear();
      match.unusable_sizes.clear();
      return match;
    }
    match.cycle_nanoseconds.push_back(cycle_nanoseconds(first, second));
    if (!match.cycle_nanoseconds.back()) {
      match.unusable_sizes.push_back(report.lines[line].block_size);
    }
  }
  return match;
}
