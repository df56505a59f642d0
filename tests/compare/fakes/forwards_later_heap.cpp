// A heap that serves its first run itself and hands every block of its later runs to the C
// library's heap: it counts the runs it is loaded into (group leaders) in
// $HEAPSWEEP_FAKE_STATE/loads. Its first run's trial of the blocks, in a child process of that
// run, finds them kept; only a check in each later run's own process sees them handed over.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/compare/fakes/mapping_heap.h"

// NOLINTBEGIN: the C library's own names, and the names a heap library must define.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

bool forwards = false;

// How many runs loaded this heap before this one, this one counted.
int runs_before() {
  const char* state = std::getenv("HEAPSWEEP_FAKE_STATE");
  char path[4096];
  const int length = state == nullptr ? -1 : std::snprintf(path, sizeof path, "%s/loads", state);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return 0;
  }
  char text[4096] = {};
  int before = 0;
  if (const int file = open(path, O_RDONLY | O_CLOEXEC); file >= 0) {
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    for (ssize_t i = 0; i < got; ++i) {
      before += text[i] == '\n' ? 1 : 0;
    }
  }
  if (const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); file >= 0) {
    [[maybe_unused]] const ssize_t written = write(file, "load\n", 5);
    close(file);
  }
  return before;
}

__attribute__((constructor)) void choose() {
  forwards = getpid() == getpgrp() && runs_before() > 0;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  return forwards ? __libc_malloc(size) : map_block(size);
}

extern "C" void free(void* block) {
  if (block == nullptr) {
    return;
  }
  if (forwards) {
    __libc_free(block);
  } else {
    unmap_block(block);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return forwards ? __libc_calloc(count, size) : malloc(count * size);  // mappings come zeroed
}

extern "C" void* realloc(void* block, std::size_t size) {
  return forwards ? __libc_realloc(block, size) : realloc_mapped(block, size);
}
// NOLINTEND
