// The real clock, read from the system as the sweep reads it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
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

TEST(Clock, ReadingsLeaveErrnoAlone) {
  // Zone rules that cannot be loaded make the C library's conversion fail its file lookups.
  const ScopedTimeZone missing(":/nonexistent/zone/file");
  constexpr int UNTOUCHED = 4242;
  errno = UNTOUCHED;
  take_clock_start();
  EXPECT_EQ(errno, UNTOUCHED);
  static_cast<void>(tick_count());
  EXPECT_EQ(errno, UNTOUCHED);
}

}  // namespace
