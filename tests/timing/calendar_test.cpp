/*
 * Checks how a local date and time becomes a 32-bit count of seconds since 1970, and how many
 * ticks lie between two such readings. The conversion depends on the process's time zone, so each
 * test holds a ScopedTimeZone while it converts, and the expected numbers are right for that zone
 * alone.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/environment.h"
#include "tests/support/test_names.h"
#include "timing/clock_internals.h"

namespace {

TEST(CalendarSeconds, CountFromTheEpochInUtc) {
  const ScopedTimeZone utc("UTC0");
  EXPECT_EQ(calendar_time_of({1970, 1, 1, 0, 0, 0, 0}).whole_seconds, 0U);
  const CalendarTime reading = calendar_time_of({2026, 12, 20, 1, 46, 29, 123});
  EXPECT_EQ(reading.whole_seconds, 1797731189U);
  EXPECT_EQ(reading.milliseconds, 123);
}

TEST(CalendarSeconds, AreAllOnesBefore1970) {
  const ScopedTimeZone utc("UTC0");
  // One second before the epoch would be -1, all ones, by plain counting too; the 1950 date shows
  // that earlier times give the same value, not a wrapped count.
  EXPECT_EQ(calendar_time_of({1969, 12, 31, 23, 59, 59, 0}).whole_seconds, 0xFFFFFFFFU);
  EXPECT_EQ(calendar_time_of({1950, 6, 1, 12, 0, 0, 0}).whole_seconds, 0xFFFFFFFFU);
}

// A 32-bit time_t ends at 2038-01-19 03:14:07 UTC; every build converts past it.
TEST(CalendarSeconds, GoOnPast2038) {
  const ScopedTimeZone utc("UTC0");
  EXPECT_EQ(calendar_time_of({2038, 1, 19, 3, 14, 8, 0}).whole_seconds, 2147483648U);
  EXPECT_EQ(calendar_time_of({2040, 1, 1, 0, 0, 0, 0}).whole_seconds, 2208988800U);
}

TEST(CalendarSeconds, WrapModulo2To32PastTheYear2106) {
  const ScopedTimeZone utc("UTC0");
  // 2 to the 32 seconds after the epoch is 06:28:16 on this day, so the count restarts at 0 there
  // and the second before it is all ones.
  EXPECT_EQ(calendar_time_of({2106, 2, 7, 6, 28, 16, 0}).whole_seconds, 0U);
  EXPECT_EQ(calendar_time_of({2106, 2, 7, 6, 28, 15, 0}).whole_seconds, 0xFFFFFFFFU);
}

TEST(CalendarSeconds, FollowTheZoneOffset) {
  const LocalTime noon{2026, 1, 15, 12, 0, 0, 0};
  std::uint32_t in_utc = 0;
  std::uint32_t in_new_york = 0;
  {
    const ScopedTimeZone utc("UTC0");
    in_utc = calendar_time_of(noon).whole_seconds;
  }
  {
    // In a POSIX zone string the offset counts westward, so EST5 is five hours behind UTC and noon
    // there is 17:00 UTC. Summer time runs from the second Sunday of March to the first Sunday of
    // November.
    const ScopedTimeZone new_york("EST5EDT,M3.2.0,M11.1.0");
    in_new_york = calendar_time_of(noon).whole_seconds;
  }
  EXPECT_EQ(in_new_york - in_utc, 5U * 3600U);
}

struct AcrossDaylightSaving {
  const char* what;
  LocalTime from;
  LocalTime to;
  std::uint32_t ticks;
};

void PrintTo(const AcrossDaylightSaving& c, std::ostream* os) {
  *os << c.what;
}

// US rules: in 2026 summer time starts on 8 March at 02:00 and ends on 1 November at 02:00.
const AcrossDaylightSaving DAYLIGHT_SAVING_CASES[] = {
    {"local time jumps forward with the decision: no step",
     {2026, 3, 8, 1, 59, 59, 500},
     {2026, 3, 8, 3, 0, 0, 500},
     1000},
    {"local time runs on through the spring change: an hour less",
     {2026, 3, 8, 1, 30, 0, 0},
     {2026, 3, 8, 3, 30, 0, 0},
     7200000 - 3600000},
    {"local time runs on through the autumn change: an hour more",
     {2026, 11, 1, 0, 30, 0, 0},
     {2026, 11, 1, 3, 30, 0, 0},
     10800000 + 3600000},
    {"no change between the readings",
     {2026, 7, 1, 10, 0, 0, 0},
     {2026, 7, 1, 11, 0, 0, 250},
     3600250},
};

class DaylightSaving : public testing::TestWithParam<AcrossDaylightSaving> {};

// Ticks are milliseconds of real time. In spring, 01:30 EST is 06:30 UTC and 03:30 EDT is 07:30
// UTC: one hour, 3600000. In autumn, 00:30 EDT is 04:30 UTC and 03:30 EST is 08:30 UTC: four
// hours, 14400000.
TEST_P(DaylightSaving, IsDecidedByTheConversion) {
  const ScopedTimeZone new_york("EST5EDT,M3.2.0,M11.1.0");
  const AcrossDaylightSaving& c = GetParam();
  EXPECT_EQ(ticks_between(calendar_time_of(c.from), calendar_time_of(c.to)), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Cases, DaylightSaving, testing::ValuesIn(DAYLIGHT_SAVING_CASES),
                         NameFromWhat());

}  // namespace
