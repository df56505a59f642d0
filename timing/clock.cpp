#include "timing/clock.h"

namespace {

// Written once during start-up, read by every tick count afterwards.
ClockReading clock_start{0, 0};

}  // namespace

ClockReading read_local_time() {
  // The query comes first, so the time the conversion takes falls after the stamped instant.
  return clock_reading_of(query_local_time());
}

void take_clock_start() {
  clock_start = read_local_time();
}

std::uint32_t tick_count() {
  return ticks_between(clock_start, read_local_time());
}
