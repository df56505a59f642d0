// The core of the fake heaps of the proof's tests: every block a mapping of its own, its length
// kept before it, so that nothing of the C library's heap serves it.
#ifndef HEAPSWEEP_TESTS_COMPARE_FAKES_MAPPING_HEAP_H
#define HEAPSWEEP_TESTS_COMPARE_FAKES_MAPPING_HEAP_H

#include <sys/mman.h>

#include <cstddef>

inline constexpr std::size_t MAPPING_HEADER = 16;

inline void* map_block(std::size_t size) {
  void* mapping = mmap(nullptr, size + MAPPING_HEADER, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    return nullptr;
  }
  *static_cast<std::size_t*>(mapping) = size + MAPPING_HEADER;
  return static_cast<char*>(mapping) + MAPPING_HEADER;
}

inline void unmap_block(void* block) {
  char* start = static_cast<char*>(block) - MAPPING_HEADER;
  munmap(start, *reinterpret_cast<std::size_t*>(start));
}

#endif
