// A heap that behaves one way under an address-space limit and another without: it reserves a
// 3 GiB arena when it loads and serves from it, and where the reservation fails (under the
// limit of a capped run) it maps each block. It says which on standard error.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "tests/compare/fakes/mapping_heap.h"

namespace {

constexpr std::size_t ARENA = std::size_t{3} << 30;
char* arena = nullptr;
std::size_t used = 0;

__attribute__((constructor)) void reserve() {
  void* reserved = mmap(nullptr, ARENA, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  arena = reserved == MAP_FAILED ? nullptr : static_cast<char*>(reserved);
  const char* said = arena != nullptr ? "serves from its arena\n" : "maps each block\n";
  [[maybe_unused]] const ssize_t written = write(2, said, std::strlen(said));
}

bool in_arena(const void* block) {
  return arena != nullptr && block >= arena && block < arena + ARENA;
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  const std::size_t rounded = (size + 15) & ~std::size_t{15};
  if (arena != nullptr && rounded <= ARENA - used) {
    void* block = arena + used;
    used += rounded;
    return block;
  }
  return map_block(size);
}

extern "C" void free(void* block) {
  if (block != nullptr && !in_arena(block)) {
    unmap_block(block);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return zero_filled(malloc(count * size), count * size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  void* moved = malloc(size);
  if (moved != nullptr && block != nullptr) {
    std::memcpy(moved, block, size);  // the arena and the mappings reach past any block
    free(block);
  }
  return moved;
}
// NOLINTEND
