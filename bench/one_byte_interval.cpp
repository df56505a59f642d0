// The interval that the clock stamps around the sweep's first cycle, the 1-byte one, measured in
// nanoseconds: the program's own sweep driver and clock, with the system's clock_gettime wrapped
// so that every instant a reading stamps is kept. The two stamps of the cycle lie around the
// allocation, fill and release, and around whatever the first reading does after its query.
//
// Usage: one_byte_interval [REPETITIONS]   (each repetition: a fresh snapshot, then the cycle)
// Prints the median, mean, minimum and maximum of the interval over the repetitions, in ns.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "sweep/sweep.h"
#include "sweep/system_parts.h"
#include "timing/clock.h"

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

constexpr int MOST_STAMPS = 8;
std::int64_t stamps[MOST_STAMPS];
int stamp_count = 0;

std::int64_t nanoseconds(const timespec& instant) {
  return static_cast<std::int64_t>(instant.tv_sec) * 1000000000 + instant.tv_nsec;
}

// The sweep's 1-byte cycle and no other: the heap refuses the next size, which ends the sweep.
struct FirstCycleOnly : SystemHeap {
  void* allocate(std::uint32_t block_size) {
    return block_size == 1 ? SystemHeap::allocate(block_size) : nullptr;
  }
  void report_size(std::uint32_t /*block_size*/) {}
  std::uint32_t tick_count() { return ::tick_count(); }
  void report_timing(std::uint32_t /*block_size*/, std::int32_t elapsed) { last_elapsed = elapsed; }
  void report_refusal() {}
  std::int32_t last_elapsed = 0;
};

}  // namespace

// Every clock query of the program's clock lands here first; the stamps are its results.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's own names.
extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
  static const auto system_clock_gettime =
      reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = system_clock_gettime(clock, now);
  if (clock == CLOCK_REALTIME && stamp_count < MOST_STAMPS) {
    stamps[stamp_count++] = nanoseconds(*now);
  }
  return result;
}

int main(int argc, char** argv) {
  const long repetitions = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  if (repetitions < 1) {
    std::fprintf(stderr, "usage: one_byte_interval [REPETITIONS >= 1]\n");
    return 2;
  }
  std::vector<std::int64_t> intervals;
  std::int64_t elapsed_ticks = 0;
  for (long i = 0; i < repetitions; ++i) {
    stamp_count = 0;
    take_clock_start();
    FirstCycleOnly parts;
    run_sweep(parts);
    // Stamps: the snapshot, the cycle's two readings, the refused size's first reading.
    if (stamp_count != 4) {
      std::fprintf(stderr, "one_byte_interval: %d clock queries in a repetition, expected 4\n",
                   stamp_count);
      return 1;
    }
    intervals.push_back(stamps[2] - stamps[1]);
    elapsed_ticks += parts.last_elapsed;
  }
  std::sort(intervals.begin(), intervals.end());
  double sum = 0;
  for (const std::int64_t interval : intervals) {
    sum += static_cast<double>(interval);
  }
  std::printf(
      "1-byte cycle, %ld repetitions: interval median %lld ns, mean %.0f ns, "
      "min %lld ns, max %lld ns (ticks counted: %lld)\n",
      repetitions, static_cast<long long>(intervals[intervals.size() / 2]),
      sum / static_cast<double>(intervals.size()), static_cast<long long>(intervals.front()),
      static_cast<long long>(intervals.back()), static_cast<long long>(elapsed_ticks));
  return 0;
}
