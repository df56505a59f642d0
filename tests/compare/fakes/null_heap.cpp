// A heap library whose malloc never gives a block.
#include <cerrno>
#include <cstddef>

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t /*size*/) {
  errno = ENOMEM;
  return nullptr;
}

extern "C" void* calloc(std::size_t /*count*/, std::size_t /*size*/) {
  errno = ENOMEM;
  return nullptr;
}

extern "C" void* realloc(void* /*block*/, std::size_t /*size*/) {
  errno = ENOMEM;
  return nullptr;
}

extern "C" void free(void* /*block*/) {}
// NOLINTEND
