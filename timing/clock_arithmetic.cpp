#include "timing/clock_internals.h"

#include "timing/clock.h"

namespace {

// The largest whole-second difference whose tick count still fits: 4,294,966 s plus up to
// 999 ms is 4,294,966,999 ticks, while 4,294,967 s would already pass 2^32 - 1.
constexpr std::uint32_t LARGEST_WHOLE_SECONDS = 4294966;

constexpr std::uint32_t PAST_THE_LIMIT = 0xFFFFFFFF;

}  // namespace

std::uint32_t ticks_between(CalendarTime start, CalendarTime now) {
  // Unsigned on purpose: a clock set back to an earlier second turns into a huge difference
  // and so ends up past the limit.
  const std::uint32_t whole_seconds = now.whole_seconds - start.whole_seconds;
  const std::int32_t milliseconds = now.milliseconds - start.milliseconds;
  if (whole_seconds > LARGEST_WHOLE_SECONDS) {
    return PAST_THE_LIMIT;
  }
  // Modulo 2^32: a negative millisecond difference borrows from the seconds, and within the
  // snapshot's own second it wraps to a count just below 2^32.
  return whole_seconds * TICKS_PER_SECOND + static_cast<std::uint32_t>(milliseconds);
}
