// A heap library for the tests: a malloc and free of its own that hand the work to the C
// library's, and a line on standard error that shows it was loaded.
#include <unistd.h>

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

namespace {

__attribute__((constructor)) void say_loaded() {
  const char line[] = "fake heap loaded\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
}

}  // namespace
