// Reads the clock as fast as it can for three seconds and prints every reading that steps by
// more than a second or goes back, with when it came. Run it while the system's zone file
// changes, to see where a changed zone reaches the readings:
//   unshare -m sh -c 'env -u TZ build/bench/bench/zone_change_watch & sleep 1.5;
//     mount --bind /usr/share/zoneinfo/Asia/Tokyo /etc/localtime; wait'
// (the bind mount lives only in that private mount namespace).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "timing/clock.h"

namespace {

double seconds_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  take_clock_start();
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::uint32_t previous = tick_count();
  long readings = 0;
  for (double at = 0; at < 3; at = seconds_since(start)) {
    const std::uint32_t now = tick_count();
    ++readings;
    const auto step = static_cast<std::int32_t>(now - previous);
    if (step > 1000 || step < 0) {
      std::printf("reading %ld at %.6f s: %" PRIu32 " after %" PRIu32 "\n", readings, at, now,
                  previous);
    }
    previous = now;
  }
  std::printf("%ld readings in 3 s\n", readings);
  return 0;
}
