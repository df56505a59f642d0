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

// A block of its own is a mapping whose start is page-aligned less the header; the C library's
// never is, below its mmap threshold and above it alike (its chunk header is 16 bytes).
namespace {
bool is_own(void* block) {
  return ((reinterpret_cast<std::size_t>(block) - MAPPING_HEADER) & 4095) == 0 &&
         *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - MAPPING_HEADER) <=
             OWN_UP_TO + MAPPING_HEADER &&
         *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - MAPPING_HEADER + 8) ==
             0x6f776e;
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (size > OWN_UP_TO) {
    return __libc_malloc(size);
  }
  char* block = static_cast<char*>(map_block(size));
  if (block != nullptr) {
    *reinterpret_cast<std::size_t*>(block - MAPPING_HEADER + 8) = 0x6f776e;
  }
  return block;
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
  void* block = malloc(count * size);
  if (block != nullptr) {
    std::memset(block, 0, count * size);
  }
  return block;
}

extern "C" void* realloc(void* block, std::size_t size) {
  if (block != nullptr && !is_own(block)) {
    return __libc_realloc(block, size);
  }
  void* moved = malloc(size);
  if (moved != nullptr && block != nullptr) {
    const std::size_t old =
        *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - MAPPING_HEADER) -
        MAPPING_HEADER;
    std::memcpy(moved, block, old < size ? old : size);
    free(block);
  }
  return moved;
}
// NOLINTEND
