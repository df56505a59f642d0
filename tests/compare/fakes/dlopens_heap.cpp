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
constexpr std::size_t OWN_TAG = 0x6f776e;

bool is_own(void* block) {
  return ((reinterpret_cast<std::size_t>(block) - MAPPING_HEADER) & 4095) == 0 &&
         *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - MAPPING_HEADER + 8) == OWN_TAG;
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
  char* block = static_cast<char*>(map_block(size));
  if (block != nullptr) {
    *reinterpret_cast<std::size_t*>(block - MAPPING_HEADER + 8) = OWN_TAG;
  }
  return block;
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
  void* block = malloc(count * size);
  if (block != nullptr) {
    std::memset(block, 0, count * size);
  }
  return block;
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
