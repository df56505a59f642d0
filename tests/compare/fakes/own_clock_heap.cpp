// A heap library that defines clock_gettime itself and reads it inside its own malloc, as a
// heap that times itself might, and that stands in for a wall clock set during the run: the
// cycle of 1 KiB sees it set 10 s forward, that of 4 KiB 5 s back.
#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <ctime>

#include "tests/compare/fakes/mapping_heap.h"

namespace {

using ClockQuery = int (*)(clockid_t, timespec*);
ClockQuery next = nullptr;  // found when the library loads: dlsym may call malloc
long long offset_nanoseconds = 0;

__attribute__((constructor)) void find_clock() {
  // The C library's function of this build's time_t: a 32-bit build with a 64-bit time_t
  // defines and calls __clock_gettime64 under the name clock_gettime.
  next = reinterpret_cast<ClockQuery>(dlsym(RTLD_NEXT, sizeof(void*) == 4 && sizeof(time_t) == 8
                                                           ? "__clock_gettime64"
                                                           : "clock_gettime"));
}

}  // namespace

// NOLINTBEGIN: the names a heap library must define, and the C library's clock.
extern "C" int clock_gettime(clockid_t clock, timespec* time) {
  if (next == nullptr) {
    return -1;
  }
  const int result = next(clock, time);
  if (result == 0 && clock == CLOCK_REALTIME && offset_nanoseconds != 0) {
    long long nanoseconds =
        static_cast<long long>(time->tv_sec) * 1000000000 + time->tv_nsec + offset_nanoseconds;
    time->tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    time->tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  }
  return result;
}

extern "C" void* malloc(std::size_t size) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // the heap's own reading, not the program's
  if (size == 1024) {
    offset_nanoseconds += 10000000000LL;
  }
  return map_block(size);
}

extern "C" void free(void* block) {
  if (block == nullptr) {
    return;
  }
  if (mapped_length(block) == 4096 + MAPPING_HEADER) {
    offset_nanoseconds -= 5000000000LL;
  }
  unmap_block(block);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return malloc(count * size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  return realloc_mapped(block, size);
}
// NOLINTEND
