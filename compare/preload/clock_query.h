// What the two libraries preloaded into a run (the heap proof's probe and the explaining
// library) need to stand in front of the C library's clock query: its two time layouts and a
// way to find the query behind them. Built into each library in both ELF classes, so it is
// header-only, allocates nothing and holds no state.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <ctime>

namespace preload {

// The time is passed through as it came: the 32-bit C library has both a 32-bit and a 64-bit
// time_t version of the query.
using ClockQuery = int (*)(clockid_t, void*);

// The timespec of clock_gettime in the library's own class (both fields 32-bit on i386).
struct NativeTime {
  long seconds;
  long nanoseconds;
};

// The timespec of __clock_gettime64 on i386: 64-bit seconds, then 32-bit nanoseconds and padding.
struct Time64 {
  std::int64_t seconds;
  std::int32_t nanoseconds;
  std::int32_t padding;
};

// A 32-bit program built with 64-bit time_t calls __clock_gettime64 instead of clock_gettime.
constexpr bool HAS_CLOCK_GETTIME64 = sizeof(void*) == 4;

// The query `name` in the objects loaded after the caller's own. Hidden and always inlined, so
// that RTLD_NEXT starts from the library that calls it and no other library's copy is bound.
[[gnu::visibility("hidden"), gnu::always_inline]] inline ClockQuery next_clock_query(
    const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's answer is a function
  return reinterpret_cast<ClockQuery>(dlsym(RTLD_NEXT, name));
}

}  // namespace preload
