#include "timing/clock.h"

#include <cerrno>

#include "timing/clock_internals.h"

namespace {

// Written once during start-up, read by every tick count afterwards.
CalendarTime clock_start{0, 0};

// The last reading's conversion, reused by the readings of the same second.
LastConversion last_conversion{};

}  // namespace

CalendarTime read_local_time() {
  // The C library's time functions may leave an error number behind (a zone file not found,
  // an overflow); a reading must not, or the refusal line would print it.
  const int saved_errno = errno;
  // The query comes first, so the time a conversion takes falls after the stamped instant; only
  // the first reading of a new second converts.
  const CalendarTime now = calendar_time_reusing(query_local_time(), last_conversion);
  errno = saved_errno;
  return now;
}

void take_clock_start() {
  clock_start = read_local_time();
}

std::uint32_t tick_count() {
  return ticks_between(clock_start, read_local_time());
}
