// The sweep's time base: wall-clock milliseconds since a snapshot taken during start-up.
#ifndef HEAPSWEEP_TIMING_CLOCK_H
#define HEAPSWEEP_TIMING_CLOCK_H

#include <cstdint>

// One tick is one millisecond, whatever the platform's CLOCKS_PER_SEC.
inline constexpr std::uint32_t TICKS_PER_SECOND = 1000;

// Stores the current local time as the snapshot that every tick count is measured from.
void take_clock_start();

// Ticks since the snapshot: exact up to 4,294,966,999 and all ones past that limit or when the
// clock has been set back to an earlier second than the snapshot's. Sets no error number.
std::uint32_t tick_count();

#endif
