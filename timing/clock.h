// The sweep's time base: wall-clock milliseconds since a snapshot taken during start-up.
#ifndef HEAPSWEEP_TIMING_CLOCK_H
#define HEAPSWEEP_TIMING_CLOCK_H

#include <cstdint>

#include "platform/platform.h"

// One tick is one millisecond, whatever the platform's CLOCKS_PER_SEC.
inline constexpr std::uint32_t TICKS_PER_SECOND = 1000;

// A reading of the local date and time: calendar seconds and the millisecond within them.
struct ClockReading {
  std::uint32_t whole_seconds;  // seconds since 1970-01-01 00:00:00 UTC, modulo 2^32
  std::int32_t milliseconds;    // 0 to 999
};

// The reading that `local_time` stands for under the current zone rules: its date and time of
// day converted by mktime, the daylight-saving decision left to mktime. An instant before 1970
// gives all ones.
ClockReading clock_reading_of(const LocalTime& local_time);

// Ticks from `start` to `now`: exact up to 4,294,966,999 and all ones past that limit or when
// `now` lies in an earlier second than `start`.
std::uint32_t ticks_between(ClockReading start, ClockReading now);

// The current local date and time as a reading. Sets no error number.
ClockReading read_local_time();

// Stores the current reading as the snapshot that every tick count is measured from.
void take_clock_start();

// Ticks since the snapshot; see ticks_between for the limit.
std::uint32_t tick_count();

#endif
