// A heap library in name only: its malloc and free hand the work to the C library's.
#include <cstddef>

// NOLINTBEGIN: the C library's own names, and the names a heap library must define.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);

extern "C" void* malloc(std::size_t size) {
  return __libc_malloc(size);
}

extern "C" void free(void* block) {
  __libc_free(block);
}
// NOLINTEND
