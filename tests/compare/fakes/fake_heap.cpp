// A heap library for the tests: a malloc of its own that serves every block from a mapping of
// its own (never from the C library's heap, so that the companion's probe sees it serve), and
// a line on standard error that shows it was loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Kept just before every block: where its mapping starts and how long it is.
struct Header {
  void* mapping;
  std::size_t length;
};

void* mapped_block(std::size_t size, std::size_t alignment) {
  if (alignment < alignof(std::max_align_t)) {
    alignment = alignof(std::max_align_t);
  }
  if (size > SIZE_MAX / 2 - sizeof(Header) - alignment) {
    errno = ENOMEM;
    return nullptr;
  }
  const std::size_t length = size + sizeof(Header) + alignment;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    errno = ENOMEM;
    return nullptr;
  }
  char* start = static_cast<char*>(mapping) + sizeof(Header);
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(start) % alignment;
  char* block = start + (misalignment == 0 ? 0 : alignment - misalignment);
  reinterpret_cast<Header*>(block)[-1] = {mapping, length};
  return block;
}

const Header& header_of(void* block) {
  return static_cast<Header*>(block)[-1];
}

std::size_t room_of(void* block) {
  const Header& header = header_of(block);
  return header.length -
         static_cast<std::size_t>(static_cast<char*>(block) - static_cast<char*>(header.mapping));
}

__attribute__((constructor)) void say_loaded() {
  const char line[] = "fake heap loaded\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  return mapped_block(size, 0);
}

extern "C" void free(void* block) {
  if (block != nullptr) {
    const Header header = header_of(block);
    munmap(header.mapping, header.length);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return mapped_block(count * size, 0);  // a fresh mapping is zero already
}

extern "C" void* realloc(void* block, std::size_t size) {
  if (block == nullptr) {
    return malloc(size);
  }
  void* moved = malloc(size);
  if (moved != nullptr) {
    const std::size_t room = room_of(block);
    std::memcpy(moved, block, room < size ? room : size);
    free(block);
  }
  return moved;
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return mapped_block(size, alignment);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  return mapped_block(size, alignment);
}

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  *block = mapped_block(size, alignment);
  return *block == nullptr ? ENOMEM : 0;
}

extern "C" void* valloc(std::size_t size) {
  return mapped_block(size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
}

extern "C" std::size_t malloc_usable_size(void* block) {
  return block == nullptr ? 0 : room_of(block);
}
// NOLINTEND
