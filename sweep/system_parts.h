// The parts the program's sweep really uses: the process heap, the fill, the clock and the
// report on standard output.
#ifndef HEAPSWEEP_SWEEP_SYSTEM_PARTS_H
#define HEAPSWEEP_SWEEP_SYSTEM_PARTS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sweep/report.h"
#include "timing/clock.h"

// Nothing ever reads the block, so an optimizing compiler may fuse malloc() and a zero fill
// into calloc(), which writes nothing on fresh pages, or delete the fill as a dead store before
// free(); GCC 12 does both, and the sweep would time no work. This empty assembler statement
// hands the fill a pointer that the compiler cannot trace back to malloc() nor forward to
// free(), so the fill is neither a calloc() nor dead. It emits no instruction.
inline void* hide_block_origin(void* block) {
  __asm__ __volatile__("" : "+r"(block));
  return block;
}

// Fills every byte of the block with zero, in full and in place.
inline void fill_with_zero(void* block, std::uint32_t block_size) {
  std::memset(hide_block_origin(block), 0, block_size);
}

// The process heap and the fill: the work that the sweep times.
struct SystemHeap {
  void* allocate(std::uint32_t block_size) { return std::malloc(block_size); }
  void fill(void* block, std::uint32_t block_size) { fill_with_zero(block, block_size); }
  void release(void* block) { std::free(block); }
};

// The heap and the fill, read on the clock and reported on standard output.
struct SystemParts : SystemHeap {
  void report_size(std::uint32_t block_size) { ::report_size(block_size); }
  std::uint32_t tick_count() { return ::tick_count(); }
  void report_timing(std::uint32_t block_size, std::int32_t elapsed) {
    ::report_timing(block_size, elapsed);
  }
  void report_refusal() { ::report_refusal(); }
};

#endif
