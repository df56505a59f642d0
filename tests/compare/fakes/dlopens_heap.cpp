// A heap library whose malloc hands every block to a heap it dlopen()s itself when it loads
// (jemalloc, kept local to it); the blocks of the loader's own work before that are mappings.
#include <dlfcn.h>

#include <cstddef>
#include <cstring>

#include "tests/compare/fakes/mapping_heap.h"

namespace {

using Malloc = void* (*)(std::size_t);
using Free = void (*)(void*);
Malloc opened_malloc = nullptr;
Free opened_free = nullptr;

bool is_own(void* block) {
  return is_aligned_like_own(block) && has_own_tag(block);
}

__attribute__((constructor)) void open_heap() {
  void* heap = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (heap != nullptr) {
    opened_free = reinterpret_cast<Free>(dlsym(heap, "free"));
    opened_malloc = reinterpret_cast<Malloc>(dlsym(heap, "malloc"));
  }
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  if (opened_malloc != nullptr) {
    return opened_malloc(size);
  }
  return map_own_block(size);
}

extern "C" void free(void* block) {
  if (block == nullptr) {
    return;
  }
  if (is_own(block)) {
    unmap_block(block);
  } else if (opened_free != nullptr) {
    opened_free(block);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return zero_filled(malloc(count * size), count * size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  void* moved = malloc(size);
  if (moved != nullptr && block != nullptr) {
    // Sizes are not kept for the opened heap's blocks: copy what the smaller can hold.
    std::memcpy(moved, block, size);
    free(block);
  }
  return moved;
}
// NOLINTEND
