// Preloaded into heapsweep (LD_PRELOAD), this keeps the instants that the program's first clock
// queries return and, at exit, writes to standard error the interval that the 1-byte cycle's
// two readings stamp, in nanoseconds: "1-byte interval NNN ns". The queries are the snapshot,
// then the 1-byte cycle's first and second readings. The report on standard output is untouched.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

constexpr int KEPT = 3;
std::int64_t stamps[KEPT];
int stamp_count = 0;

__attribute__((destructor)) void write_interval() {
  if (stamp_count == KEPT) {
    std::fprintf(stderr, "1-byte interval %lld ns\n",
                 static_cast<long long>(stamps[2] - stamps[1]));
  } else {
    std::fprintf(stderr, "cycle_stamps: only %d clock queries\n", stamp_count);
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's own names.
extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
  static const auto system_clock_gettime =
      reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = system_clock_gettime(clock, now);
  if (clock == CLOCK_REALTIME && stamp_count < KEPT) {
    stamps[stamp_count++] = static_cast<std::int64_t>(now->tv_sec) * 1000000000 + now->tv_nsec;
  }
  return result;
}
