// The real clock, read from the system as the sweep reads it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/environment.h"
#include "timing/clock.h"

namespace {

TEST(Clock, FirstReadingAfterTheSnapshotIsSmallAndNotNegative) {
  take_clock_start();
  const std::uint32_t first = tick_count();
  EXPECT_LT(first, 1000U);
}

TEST(Clock, FollowsTheWallClockInMilliseconds) {
  take_clock_start();
  const std::uint32_t before = tick_count();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::uint32_t after = tick_count();
  EXPECT_GE(after - before, 50U);
  EXPECT_LT(after - before, 60000U);
}

// Sets TZ without telling the C library, so that the zone is looked up during the next reading,
// as at a program's first one.
void set_zone_for_the_next_reading(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone);
#else
  setenv("TZ", zone, 1);
#endif
}

TEST(Clock, ReadingsLeaveErrnoAlone) {
  const ScopedTimeZone restored_afterwards("UTC0");
  constexpr int UNTOUCHED = 4242;
  // Zone rules that cannot be loaded make the C library's conversion fail its file lookups,
  // and each reading meets a zone it has not looked up yet.
  set_zone_for_the_next_reading(":/nonexistent/zone/file");
  errno = UNTOUCHED;
  take_clock_start();
  EXPECT_EQ(errno, UNTOUCHED);
  set_zone_for_the_next_reading(":/nonexistent/other/zone/file");
  static_cast<void>(tick_count());
  EXPECT_EQ(errno, UNTOUCHED);
}

#ifdef __GLIBC__
// A zone five hours ahead, set between two readings: glibc's query of the local time keeps the
// rules that the last conversion loaded, while the conversion loads the new ones, so the first
// reading after the change lies five hours before the snapshot (all ones). The next reading
// uses the new rules for both and is small again. Within one second, as here.
TEST(Clock, AChangedTzReachesTheNextReading) {
  const ScopedTimeZone restored_afterwards("UTC0");
  take_clock_start();
  set_zone_for_the_next_reading("UTC-5");
  EXPECT_EQ(tick_count(), 0xFFFFFFFFU);
  EXPECT_LT(tick_count(), 1000U);
}
#endif

}  // namespace
