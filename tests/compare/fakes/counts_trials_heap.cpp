// A heap that notes each trial of its blocks: the probe's trial starts with a block of 4000
// bytes in a child process of the run, which this heap records as a line in
// $HEAPSWEEP_FAKE_STATE/trials. heapsweep itself never asks for 4000 bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "tests/compare/fakes/mapping_heap.h"

namespace {

void note_trial() {
  const char* state = std::getenv("HEAPSWEEP_FAKE_STATE");
  if (state == nullptr) {
    return;
  }
  char path[4096];
  const int length = std::snprintf(path, sizeof path, "%s/trials", state);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return;
  }
  const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file >= 0) {
    [[maybe_unused]] const ssize_t written = write(file, "trial\n", 6);
    close(file);
  }
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define.
extern "C" void* malloc(std::size_t size) {
  if (size == 4000 && getpid() != getpgrp()) {
    note_trial();
  }
  return map_block(size);
}

extern "C" void free(void* block) {
  if (block != nullptr) {
    unmap_block(block);
  }
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return malloc(count * size);  // mappings come zeroed
}

extern "C" void* realloc(void* block, std::size_t size) {
  return realloc_mapped(block, size);
}
// NOLINTEND
