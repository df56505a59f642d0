// A heap of its own up to 16 MiB that hands every larger block to the C library's malloc.
#include <cstddef>
#include <cstring>

#include "tests/compare/fakes/mapping_heap.h"

namespace {

constexpr std::size_t OWN_UP_TO = std::size_t{16} << 20;

}  // namespace

// NOLINTBEGIN: the C library's own names, and the names a heap library must define.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {
bool is_own(void* block) {
  return is_aligned_like_own(block) && mapped_length(block) <= OWN_UP_TO + MAPPING_HEADER &&
         has_own_tag(block);
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (size > OWN_UP_TO) {
    return __libc_malloc(size);
  }
  return map_own_block(size);
}

extern "C" void free(void* block) {
  if (block == nullptr) {
    return;
  }
  if (is_own(block)) {
    unmap_block(block);
  } else {
    __libc_free(block);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return zero_filled(malloc(count * size), count * size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  if (block != nullptr && !is_own(block)) {
    return __libc_realloc(block, size);
  }
  void* moved = malloc(size);
  if (moved != nullptr && block != nullptr) {
    copy_mapped(moved, block, size);
    free(block);
  }
  return moved;
}
// NOLINTEND
