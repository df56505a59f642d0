// A heap for the explaining run's tests that never returns memory: blocks up to 1 MiB come from
// a static arena without a system call, larger ones from a fresh mapping each, never unmapped.
// Blocks over 16 MiB are refused, to keep what it holds small.
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t HEADER = 16;  // the block's size, kept before it
constexpr std::size_t LARGEST_FROM_ARENA = std::size_t{1} << 20;
constexpr std::size_t LARGEST = std::size_t{16} << 20;

alignas(16) char arena[std::size_t{8} << 20];
std::size_t used = 0;

void* take(std::size_t size) {
  if (size > LARGEST) {
    errno = ENOMEM;
    return nullptr;
  }
  const std::size_t whole = (size + HEADER + 15) / 16 * 16;
  char* start = nullptr;
  if (size <= LARGEST_FROM_ARENA && used + whole <= sizeof arena) {
    start = arena + used;
    used += whole;
  } else {
    void* mapping =
        mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      return nullptr;
    }
    start = static_cast<char*>(mapping);
  }
  *reinterpret_cast<std::size_t*>(start) = size;
  return start + HEADER;
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  return take(size);
}

extern "C" void free(void* /*block*/) {}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  void* block = take(count * size);
  if (block != nullptr) {
    std::memset(block, 0, count * size);
  }
  return block;
}

extern "C" void* realloc(void* block, std::size_t size) {
  void* moved = take(size);
  if (moved != nullptr && block != nullptr) {
    const std::size_t old_size =
        *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - HEADER);
    std::memcpy(moved, block, old_size < size ? old_size : size);
  }
  return moved;
}
// NOLINTEND
