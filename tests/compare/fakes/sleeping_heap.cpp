// A heap made slower on purpose, for the gate's tests: every malloc sleeps 2 ms first, so that
// each cycle of the sweep takes about 2 ms more than the same cycle under glibc. Its blocks are
// mappings of its own (mapping_heap.h), never the C library's, so that the probe sees this
// library serve and the heap is proved in place; a heap that handed its blocks on to glibc's
// through dlsym(RTLD_NEXT) would be named as one that forwards to glibc.
#include <cerrno>
#include <cstddef>
#include <ctime>

#include "tests/compare/fakes/mapping_heap.h"

namespace {

void pause_a_while() {
  timespec wait{0, 2'000'000};
  // Woken early by a signal, it sleeps the rest: the slowdown is the same in every run.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  pause_a_while();
  return map_block(size);
}

extern "C" void free(void* block) {
  if (block != nullptr) {
    unmap_block(block);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) {
    return nullptr;
  }
  return malloc(count * size);  // a fresh mapping is zero already
}

extern "C" void* realloc(void* block, std::size_t size) {
  return realloc_mapped(block, size);
}
// NOLINTEND
