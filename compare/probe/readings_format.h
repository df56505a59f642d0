// The file in which a probed image keeps the clock readings the program itself received, shared
// by the probe (which writes it, 32-bit or 64-bit) and the companion (which reads it after the
// run, killed or not). Fixed-width fields only, so that both classes lay it out alike.
#ifndef HEAPSWEEP_COMPARE_PROBE_READINGS_FORMAT_H
#define HEAPSWEEP_COMPARE_PROBE_READINGS_FORMAT_H

#include <cstddef>
#include <cstdint>

// "HSREADG1" read as a little-endian number.
inline constexpr std::uint64_t READINGS_MAGIC = 0x3147444145525348ULL;

// Four pages: far more readings than a sweep takes (one at start-up and two per size).
inline constexpr std::size_t READINGS_FILE_BYTES = 16384;

struct ReadingsHeader {
  std::uint64_t magic;
  // 32-bit counts: a 64-bit store would take a locked instruction on i386.
  std::uint32_t count;     // readings stored, each complete before the count includes it
  std::uint32_t capacity;  // entries the file holds
  std::uint32_t lost;      // readings beyond the capacity, not kept
  std::uint32_t unused[11];
};

// One call of the program's clock query. The monotonic time is taken outside the cycle the
// reading belongs to: before a reading that opens a cycle, after one that closes it (or the
// start-up reading), so that the pair of a cycle brackets its two readings.
struct ClockReading {
  std::int64_t seconds;
  std::int64_t nanoseconds;
  std::int64_t monotonic_nanoseconds;  // 0: none could be taken
  std::int32_t clock;                  // the clock the program asked for
  std::int32_t result;                 // what the query returned: 0, or -1 with no time
};

static_assert(sizeof(ReadingsHeader) == 64);
static_assert(sizeof(ClockReading) == 32);

inline constexpr std::uint32_t READINGS_CAPACITY =
    (READINGS_FILE_BYTES - sizeof(ReadingsHeader)) / sizeof(ClockReading);

#endif
