#include "compare/probe/probe_clock.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "compare/preload/clock_query.h"
#include "compare/probe/blocks_kept.h"
#include "compare/probe/capped_sweep.h"
#include "compare/probe/readings_format.h"

// NOLINTBEGIN(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
namespace probe {
namespace {

using preload::ClockQuery;
using preload::NativeTime;
using preload::Time64;

ReadingsHeader* header = nullptr;  // null: nothing is kept (no file, or a forked child)
ClockReading* entries = nullptr;
std::uint32_t taken = 0;  // the program's readings so far, kept or not
// The reading at which a capped run's sweep is ended (capped_sweep.h); 0: none. The run's
// largest block, which the heap's blocks are tried up to once the sweep is past it.
std::uint32_t ending_reading = 0;
std::uint64_t largest_block = WHOLE_SWEEP;
MainProgram main_program;

ClockQuery next_native = nullptr;      // what the program's clock_gettime slot would have reached
ClockQuery next_64 = nullptr;          // the same for __clock_gettime64
ClockQuery monotonic_query = nullptr;  // the C library's own, whatever a heap defines
bool monotonic_is_64 = false;

std::int64_t monotonic_now() {
  if (monotonic_query == nullptr) {
    return 0;
  }
  const int saved_errno = errno;
  std::int64_t now = 0;
  if (monotonic_is_64) {
    Time64 time{};
    if (monotonic_query(CLOCK_MONOTONIC, &time) == 0) {
      now = time.seconds * 1000000000LL + time.nanoseconds;
    }
  } else {
    NativeTime time{};
    if (monotonic_query(CLOCK_MONOTONIC, &time) == 0) {
      now = static_cast<std::int64_t>(time.seconds) * 1000000000LL + time.nanoseconds;
    }
  }
  errno = saved_errno;
  return now;
}

void end_sweep();

// The program's clock readings alternate: the start-up snapshot, then the first and second
// reading of each cycle. Whatever runs before a cycle's first reading or after its second lies
// outside the time it measures; between them, only the stores below.
template <typename Time>
int read_clock(ClockQuery next, clockid_t clock, void* time) {
  const std::uint32_t index = taken;
  const bool opens_cycle = index % 2 == 1;
  std::int64_t before = 0;
  if (opens_cycle) {
    if (index == ending_reading) {
      end_sweep();
    }
    before = header != nullptr ? monotonic_now() : 0;
  }
  const int result = next(clock, time);
  taken = index + 1;
  if (header == nullptr) {
    return result;
  }
  if (index >= READINGS_CAPACITY) {
    header->lost = header->lost + 1;
    return result;
  }
  ClockReading& reading = entries[index];
  if (result == 0 && time != nullptr) {
    reading.seconds = static_cast<const Time*>(time)->seconds;
    reading.nanoseconds = static_cast<const Time*>(time)->nanoseconds;
  }
  reading.monotonic_nanoseconds = before;
  reading.clock = clock;
  reading.result = result;
  __atomic_store_n(&header->count, index + 1, __ATOMIC_RELEASE);
  if (!opens_cycle) {
    reading.monotonic_nanoseconds = monotonic_now();
  }
  return result;
}

int probed_clock_gettime(clockid_t clock, void* time) {
  return read_clock<NativeTime>(next_native, clock, time);
}

int probed_clock_gettime64(clockid_t clock, void* time) {
  return read_clock<Time64>(next_64, clock, time);
}

// Past the cycles the run measures: the heap's blocks are tried in the run's own process, whose
// heap has served them all in the sweep just now, and the program's malloc refuses from here.
void end_sweep() {
  void* heap_malloc = nullptr;
  if (refuse_every_block(main_program, heap_malloc)) {
    tell_blocks_after_sweep(reinterpret_cast<Malloc>(heap_malloc), largest_block);
  }
}

// A child the program forks shares the mapping: its readings are not the program's.
void stop_keeping() {
  header = nullptr;
  ending_reading = 0;
}

int bind_clock(const MainProgram& program, const char* name, void* stand_in, ClockQuery& next) {
  void* target = nullptr;
  const int bound = bind_slots(program, name, stand_in, target);
  next = reinterpret_cast<ClockQuery>(target);
  return bound;
}

// The readings file, made new in the run's folder; its name goes into `name`.
int make_file(Text& name, Text& cause) {
  const char* folder = answer_folder();
  if (folder == nullptr) {
    cause.add("no-folder");
    return -1;
  }
  for (unsigned attempt = 1; attempt <= 64; ++attempt) {
    Text file;
    file.add("readings-");
    file.add(static_cast<unsigned long long>(getpid()));
    file.add("-");
    file.add(static_cast<unsigned long long>(attempt));
    Text path;
    path.add(folder);
    path.add("/");
    path.add(file.bytes);
    const int descriptor =
        open(path.bytes, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      name.add(file.bytes);
      return descriptor;
    }
    if (errno != EEXIST) {
      cause.add("cannot-make-file-");
      cause.add(static_cast<unsigned long long>(errno));
      return -1;
    }
  }
  cause.add("no-free-file-name");
  return -1;
}

bool map_file(int descriptor, Text& cause) {
  if (ftruncate(descriptor, READINGS_FILE_BYTES) != 0) {
    cause.add("cannot-size-file-");
    cause.add(static_cast<unsigned long long>(errno));
    return false;
  }
  void* mapped =
      mmap(nullptr, READINGS_FILE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) {
    cause.add("cannot-map-file-");
    cause.add(static_cast<unsigned long long>(errno));
    return false;
  }
  // Touched now, so that a store during a cycle meets a page that is there and writable.
  std::memset(mapped, 0, READINGS_FILE_BYTES);
  header = static_cast<ReadingsHeader*>(mapped);
  entries = reinterpret_cast<ClockReading*>(header + 1);
  header->capacity = READINGS_CAPACITY;
  header->magic = READINGS_MAGIC;
  return true;
}

void find_monotonic_clock() {
  // Behind the probe, which is preloaded after the heap: the C library's.
  if (preload::HAS_CLOCK_GETTIME64) {
    monotonic_query = preload::next_clock_query("__clock_gettime64");
    monotonic_is_64 = monotonic_query != nullptr;
  }
  if (monotonic_query == nullptr) {
    monotonic_query = preload::next_clock_query("clock_gettime");
  }
}

}  // namespace

void start_readings(const MainProgram& program, Text& line) {
  line.add("readings ");
  Text cause;
  Text name;
  const int descriptor = make_file(name, cause);
  if (descriptor < 0 || !map_file(descriptor, cause)) {
    if (descriptor >= 0) {
      close(descriptor);
    }
    line.add("none ");
    line.add(cause.bytes);
    return;
  }
  close(descriptor);  // the mapping stays
  find_monotonic_clock();
  pthread_atfork(nullptr, nullptr, stop_keeping);
  main_program = program;
  largest_block = size_setting("HEAPSWEEP_PROBE_LARGEST");
  ending_reading = reading_past(largest_block);
  const int native = bind_clock(program, "clock_gettime",
                                reinterpret_cast<void*>(probed_clock_gettime), next_native);
  const int wide = preload::HAS_CLOCK_GETTIME64
                       ? bind_clock(program, "__clock_gettime64",
                                    reinterpret_cast<void*>(probed_clock_gettime64), next_64)
                       : 0;
  if (native < 0 || wide < 0) {
    header = nullptr;
    line.add("none cannot-bind-clock-slot");
    return;
  }
  if (native == 0 && wide == 0) {
    header = nullptr;
    line.add("none no-clock-slot");
    return;
  }
  line.add(name.bytes);
}

}  // namespace probe
// NOLINTEND(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
