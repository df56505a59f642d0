// A heap that ends its program when asked for 128 MiB, after the sweep has held 64 MiB: by
// SIGSEGV, or built with HEAPSWEEP_FAKE_HANGS, by never returning (for --timeout). Only the
// process group's leader, the run itself, ends so; any other process gets its block.
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "tests/compare/fakes/mapping_heap.h"

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  if (size >= (std::size_t{128} << 20) && getpid() == getpgrp()) {
#ifdef HEAPSWEEP_FAKE_HANGS
    for (;;) {
      pause();
    }
#else
    raise(SIGSEGV);
#endif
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
