// A heap for the explaining run's tests with a known pattern: every block is a mapping of its
// own, mapped by malloc and unmapped by free, so that each cycle makes one mmap and one munmap
// and faults in every page of the block. Blocks over 64 MiB are refused, to keep the test short;
// with HEAPSWEEP_FAKE_HANG_AT=SIZE in its environment it never returns from that size's malloc.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t HEADER = 16;  // the mapping's length, kept before the block
constexpr std::size_t LARGEST = std::size_t{64} << 20;

void* map_block(std::size_t size) {
  // For the tests of a run that never ends: stops for good at the size named.
  if (const char* hang = std::getenv("HEAPSWEEP_FAKE_HANG_AT");
      hang != nullptr && std::strtoull(hang, nullptr, 10) == size) {
    for (;;) {
      pause();
    }
  }
  if (size > LARGEST) {
    errno = ENOMEM;
    return nullptr;
  }
  void* mapping =
      mmap(nullptr, size + HEADER, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    return nullptr;
  }
  *static_cast<std::size_t*>(mapping) = size + HEADER;
  return static_cast<char*>(mapping) + HEADER;
}

std::size_t length_of(void* block) {
  return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - HEADER);
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  return map_block(size);
}

extern "C" void free(void* block) {
  if (block != nullptr) {
    munmap(static_cast<char*>(block) - HEADER, length_of(block));
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return map_block(count * size);  // fresh mappings are zero
}

extern "C" void* realloc(void* block, std::size_t size) {
  void* moved = map_block(size);
  if (moved != nullptr && block != nullptr) {
    const std::size_t old_size = length_of(block) - HEADER;
    std::memcpy(moved, block, old_size < size ? old_size : size);
    free(block);
  }
  return moved;
}
// NOLINTEND
