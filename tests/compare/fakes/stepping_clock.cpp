// Preloaded into the program before the probe: a wall clock that moves 1.5 ms at each query
// from 2026-01-01 00:00:00 UTC, so that a report's bytes are the same at every run. Built with
// the build's flags: a 32-bit build with a 64-bit time_t calls it as __clock_gettime64.
#include <ctime>

namespace {

long long queries = 0;

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's own names.
extern "C" int clock_gettime(clockid_t /*clock*/, struct timespec* now) noexcept {
  const long long nanoseconds = 1500000 * queries++;
  now->tv_sec = static_cast<time_t>(1767225600 + nanoseconds / 1000000000);
  now->tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return 0;
}
