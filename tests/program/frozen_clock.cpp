// Preloaded into the program under test, this stands in for the system's wall clock: every
// clock_gettime gives the instant in HEAPSWEEP_FROZEN_CLOCK (seconds since 1970), so that every
// cycle takes no time. Built with the build's own flags, it replaces in a 32-bit build with a
// 64-bit time_t the __clock_gettime64 that such a build calls, which libfaketime 0.9.10 leaves
// alone.
#include <cstdlib>
#include <ctime>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's own names.
extern "C" int clock_gettime(clockid_t /*clock*/, struct timespec* now) noexcept {
  static const char* const frozen_at = std::getenv("HEAPSWEEP_FROZEN_CLOCK");
  now->tv_sec =
      frozen_at != nullptr ? static_cast<time_t>(std::strtoll(frozen_at, nullptr, 10)) : 0;
  now->tv_nsec = 0;
  return 0;
}
