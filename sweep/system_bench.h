// The parts the program's sweep really uses: the process heap, the fill, the clock and the
// report on standard output.
#ifndef HEAPSWEEP_SWEEP_SYSTEM_BENCH_H
#define HEAPSWEEP_SWEEP_SYSTEM_BENCH_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sweep/report.h"
#include "timing/clock.h"

// Nothing ever reads the block, so an optimizing compiler may delete the fill as a dead store
// before free(), or fuse malloc() and a zero fill into calloc(), which writes nothing on fresh
// pages. Either way the sweep would time no work. These empty assembler statements stop both:
// the first hides from the compiler where the block came from, the second tells it that every
// byte of memory may be read after the fill. Neither emits an instruction.
inline void hide_block_origin(void*& block) {
  __asm__ __volatile__("" : "+r"(block));
}
inline void keep_fill_observable(void* block) {
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

// Fills every byte of the block with zero, in full and in place.
inline void fill_with_zero(void* block, std::uint32_t block_size) {
  hide_block_origin(block);
  std::memset(block, 0, block_size);
  keep_fill_observable(block);
}

struct SystemBench {
  void report_size(std::uint32_t block_size) { ::report_size(block_size); }
  std::uint32_t tick_count() { return ::tick_count(); }
  void* allocate(std::uint32_t block_size) { return std::malloc(block_size); }
  void fill(void* block, std::uint32_t block_size) { fill_with_zero(block, block_size); }
  void release(void* block) { std::free(block); }
  void report_timing(std::uint32_t block_size, std::int32_t elapsed) {
    ::report_timing(block_size, elapsed);
  }
  void report_refusal() { ::report_refusal(); }
};

#endif
