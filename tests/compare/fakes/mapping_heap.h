// The core of the fake heaps of the proof's tests: every block a mapping of its own, its length
// kept before it, so that nothing of the C library's heap serves it.
#ifndef HEAPSWEEP_TESTS_COMPARE_FAKES_MAPPING_HEAP_H
#define HEAPSWEEP_TESTS_COMPARE_FAKES_MAPPING_HEAP_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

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

// What a block of map_block's mapping is long, its header included, and what it can hold.
inline std::size_t mapped_length(void* block) {
  return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - MAPPING_HEADER);
}

inline std::size_t mapped_size(void* block) {
  return mapped_length(block) - MAPPING_HEADER;
}

// Copies into `moved` what both it, `size` bytes, and the mapped `block` can hold: a realloc's.
inline void copy_mapped(void* moved, void* block, std::size_t size) {
  const std::size_t old = mapped_size(block);
  std::memcpy(moved, block, old < size ? old : size);
}

// A realloc for a heap whose every block is a mapping of map_block's: through the heap's own
// malloc and free, which the program's calls reach too.
inline void* realloc_mapped(void* block, std::size_t size) {
  void* moved = std::malloc(size);
  if (moved != nullptr && block != nullptr) {
    copy_mapped(moved, block, size);
    std::free(block);
  }
  return moved;
}

// For a heap whose blocks are not all its own mappings: a tag kept after the length marks
// those that are.
inline constexpr std::size_t OWN_TAG = 0x6f776e;

inline void* map_own_block(std::size_t size) {
  char* block = static_cast<char*>(map_block(size));
  if (block != nullptr) {
    *reinterpret_cast<std::size_t*>(block - MAPPING_HEADER + 8) = OWN_TAG;
  }
  return block;
}

// A block of its own is a mapping whose start is page-aligned less the header; the C library's
// never is, below its mmap threshold and above it alike (its chunk header is 16 bytes).
inline bool is_aligned_like_own(void* block) {
  return ((reinterpret_cast<std::size_t>(block) - MAPPING_HEADER) & 4095) == 0;
}

inline bool has_own_tag(void* block) {
  return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - MAPPING_HEADER + 8) == OWN_TAG;
}

// A calloc's block from a malloc whose blocks may not come zeroed.
inline void* zero_filled(void* block, std::size_t bytes) {
  if (block != nullptr) {
    std::memset(block, 0, bytes);
  }
  return block;
}

#endif
