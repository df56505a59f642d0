// The program's own sweep (run_sweep over the real heap and fill) read on a nanosecond clock,
// CLOCK_MONOTONIC, in place of the millisecond wall clock: the reference that the mean of many
// runs' whole-tick readings is checked against. One sweep per process, as heapsweep runs: glibc's
// malloc raises its mmap threshold when a mapped block is freed, so a second sweep in the same
// process would take its blocks from elsewhere than a fresh run does. Everything else is
// heapsweep's too, for the same reason: the start-up (the standard output stream, the clock's
// snapshot, which loads the zone rules into the heap) and the size columns and line ends on
// standard output; only the timing columns are left out.
//
// Usage: fine_clock_sweep [LARGEST] 2>TIMES   (bytes; the heap is not asked for larger blocks: the
//                                      sweep then ends as at a refusal. Default: every size.)
// Writes to standard error, after the sweep, one line per completed size, "SIZE NANOSECONDS",
// and "refused SIZE" when the heap refused a block.
#include <time.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "sweep/report.h"
#include "sweep/sweep.h"
#include "sweep/system_parts.h"
#include "timing/clock.h"

namespace {

constexpr int MOST_SIZES = 32;

// heapsweep's own start-up, before main.
struct StartUp {
  StartUp() {
    prepare_standard_output();
    take_clock_start();
  }
};
const StartUp start_up;

struct FineClockParts : SystemHeap {
  // Sizes above `largest` are refused without asking the heap.
  explicit FineClockParts(std::uint64_t largest_size) : largest(largest_size) {}

  void* allocate(std::uint32_t block_size) {
    return block_size > largest ? nullptr : SystemHeap::allocate(block_size);
  }
  void report_size(std::uint32_t block_size) {
    current_size = block_size;
    ::report_size(block_size);
  }
  // Nanoseconds modulo 2^32: the sweep's difference of two readings, taken modulo 2^32 as a
  // signed value, is exact for cycles under 2.1 s.
  std::uint32_t tick_count() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
                                      static_cast<std::uint64_t>(now.tv_nsec));
  }
  void report_timing(std::uint32_t block_size, std::int32_t elapsed) {
    sizes[completed] = block_size;
    nanoseconds[completed] = elapsed;
    ++completed;
    ::report_timing(block_size, 0);  // the line end alone
  }
  void report_refusal() {
    refused_size = current_size;
    ::report_refusal();
  }

  std::uint64_t largest;
  std::uint32_t current_size = 0;
  std::uint32_t refused_size = 0;
  int completed = 0;
  std::uint32_t sizes[MOST_SIZES] = {};
  std::int32_t nanoseconds[MOST_SIZES] = {};
};

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t largest = UINT64_MAX;
  if (argc > 1) {
    char* end = nullptr;
    errno = 0;
    largest = std::strtoull(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0') {
      std::fprintf(stderr, "usage: fine_clock_sweep [LARGEST_BYTES]\n");
      return 2;
    }
  }
  FineClockParts parts(largest);
  run_sweep(parts);
  for (int i = 0; i < parts.completed; ++i) {
    std::fprintf(stderr, "%" PRIu32 " %" PRId32 "\n", parts.sizes[i], parts.nanoseconds[i]);
  }
  if (parts.refused_size != 0 && parts.refused_size <= largest) {
    std::fprintf(stderr, "refused %" PRIu32 "\n", parts.refused_size);
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0) {
    return 1;
  }
  return 0;
}
