// The sweep: block sizes doubling from 1 byte to 2^31 bytes, each allocated, zero-filled and
// released once between two clock readings, each reported on a line of its own.
//
// The driver is a template over the parts it calls, so that tests can hand it a heap that
// refuses and a clock that is scripted, while the program's own instantiation (system_parts.h)
// compiles to direct calls with nothing extra inside the timed interval.
#ifndef HEAPSWEEP_SWEEP_SWEEP_H
#define HEAPSWEEP_SWEEP_SWEEP_H

#include <cstdint>

// Second reading minus first, modulo 2^32, as a two's-complement value: a clock that stepped
// back shows as a negative time.
inline std::int32_t elapsed_ticks(std::uint32_t first_reading, std::uint32_t second_reading) {
  return static_cast<std::int32_t>(second_reading - first_reading);
}

// `parts` provides report_size, tick_count, allocate, fill, release, report_timing and
// report_refusal with the meanings of the program's own parts.
template <typename Parts>
void run_sweep(Parts& parts) {
  std::uint32_t block_size = 1;
  for (;;) {
    parts.report_size(block_size);
    const std::uint32_t first_reading = parts.tick_count();
    void* const block = parts.allocate(block_size);
    if (block == nullptr) {
      parts.report_refusal();
      return;
    }
    parts.fill(block, block_size);
    parts.release(block);
    const std::uint32_t second_reading = parts.tick_count();
    parts.report_timing(block_size, elapsed_ticks(first_reading, second_reading));

    // Doubling 2^31 wraps to 0, which ends the sweep after its largest size.
    const std::uint32_t previous_size = block_size;
    block_size += block_size;
    if (previous_size > block_size) {
      return;
    }
  }
}

#endif
