// The pieces that a clock reading is made of, apart so that tests can feed them any local
// time; the sweep uses only timing/clock.h.
#ifndef HEAPSWEEP_TIMING_CLOCK_INTERNALS_H
#define HEAPSWEEP_TIMING_CLOCK_INTERNALS_H

#include <cstdint>

#include "platform/platform.h"

// A local date and time as calendar seconds and the millisecond within them.
struct CalendarTime {
  std::uint32_t whole_seconds;  // seconds since 1970-01-01 00:00:00 UTC, modulo 2^32
  std::int32_t milliseconds;    // 0 to 999
};

// What `local_time` stands for under the current zone rules: its date and time of day
// converted by mktime, the daylight-saving decision left to mktime. An instant before 1970
// gives all ones.
CalendarTime calendar_time_of(const LocalTime& local_time);

// The last conversion that a reading made: the local date and time to the second, the zone
// rules it was made under (the value of TZ) and its whole seconds. Zero-initialized, it holds
// nothing.
struct LastConversion {
  static constexpr int LONGEST_ZONE = 127;  // a longer TZ is converted at every reading

  bool holds_one;
  LocalTime local_time;  // its millisecond field is not part of the conversion
  bool zone_set;
  char zone[LONGEST_ZONE + 1];
  std::uint32_t whole_seconds;
};

// calendar_time_of(local_time), converting only when the local date and time to the second or
// the zone differ from those of `last`, which it then updates. It gives the same result as
// calendar_time_of as long as nothing else converts a local time in between (timing/
// conversion_cache.cpp says why).
CalendarTime calendar_time_reusing(const LocalTime& local_time, LastConversion& last);

// Ticks from `start` to `now`: exact up to 4,294,966,999 and all ones past that limit or when
// `now` lies in an earlier second than `start`.
std::uint32_t ticks_between(CalendarTime start, CalendarTime now);

// The current local date and time, from one query and its conversion. Sets no error number.
CalendarTime read_local_time();

#endif
