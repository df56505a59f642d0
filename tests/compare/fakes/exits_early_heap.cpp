// A heap that ends its program with exit(0) when asked for a block of 16 KiB: the run's report
// then stops after the line of 8 KiB, with the column of 16 KiB unterminated and no refusal,
// and heapsweep ends with status 0, as nothing but a fault would make a capped run end. Only
// the process group's leader, the run itself, ends so.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "tests/compare/fakes/mapping_heap.h"

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  if (size == (std::size_t{16} << 10) && getpid() == getpgrp()) {
    std::exit(0);
  }
  return map_block(size);
}

extern "C" void free(void* block) {
  if (block != nullptr) {
    unmap_block(block);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return malloc(count * size);  // mappings come zeroed
}

extern "C" void* realloc(void* block, std::size_t size) {
  return realloc_mapped(block, size);
}
// NOLINTEND
