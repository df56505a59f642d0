// Preloaded behind the heap of an explaining run: at each clock reading of the program itself
// it records getrusage of the process, and the clock's value the program got, into a table made
// before main, and writes the table at
// exit to the descriptor named in HEAPSWEEP_EXPLAIN_FD. Its getrusage calls are also the marks
// by which the tracing companion splits the program's system calls into cycles.
//
// It stands in for the program's clock query as the heap proof's probe does, through the
// program's own relocation slots, not by defining the C library's names: a heap that is the C
// library itself, preloaded under another name, comes before this library in the loader's
// search and would bind the program's calls to its own clock_gettime first.
//
// Nothing here allocates or takes a lock after start-up: a reading lies inside the cycle that
// it opens or closes, and must not change what the heap does.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "compare/explain/preload/readings_format.h"
#include "compare/preload/clock_query.h"
#include "compare/probe/capped_sweep.h"
#include "compare/probe/probe_parts.h"

namespace {

struct Reading {
  long minor_faults;
  long major_faults;
  long voluntary_switches;
  long involuntary_switches;
  long long user_us;
  long long system_us;
  // What the clock query gave the program, un-rounded; -1 where it failed.
  long long seconds;
  long nanoseconds;
};

Reading table[HEAPSWEEP_EXPLAIN_MOST_READINGS];
// Read by the tracer from outside at each memory call: always stored before the next call.
volatile std::uint32_t readings = 0;
unsigned dropped = 0;

// What the program's clock slots would have reached.
preload::ClockQuery next_clock_gettime = nullptr;
preload::ClockQuery next_clock_gettime64 = nullptr;

// The program's reading at which a capped run's sweep is ended; 0: none.
std::uint32_t ending_reading = 0;
probe::MainProgram main_program;

// Records the process's usage for a reading of the program's own (the stand-ins are bound to
// the program's own clock slots only, so a heap's or the C library's readings never come here);
// returns the reading's entry, which the clock's value is stored into once the query returns,
// or nullptr.
Reading* record() {
  // Past the cycles it measures, before the clock is read: outside every timed cycle.
  if (readings == ending_reading && ending_reading != 0) {
    void* heap_malloc = nullptr;
    probe::refuse_every_block(main_program, heap_malloc);
  }
  if (readings == HEAPSWEEP_EXPLAIN_MOST_READINGS) {
    ++dropped;
    return nullptr;
  }
  const int saved_errno = errno;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  errno = saved_errno;
  table[readings] = {
      usage.ru_minflt,
      usage.ru_majflt,
      usage.ru_nvcsw,
      usage.ru_nivcsw,
      static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
      static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec,
      -1,
      0};
  Reading* entry = &table[readings];
  readings = readings + 1;
  return entry;
}

void write_all(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t wrote = write(descriptor, bytes, count);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return;  // the companion sees a short table and says so
    }
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
}

// The descriptor of the table and the process it belongs to: the program's, not a process
// it forks nor a program that one starts, which inherit the library but not the table.
int table_descriptor = -1;
pid_t table_owner = -1;

__attribute__((destructor)) void write_table() {
  if (table_descriptor < 0 || getpid() != table_owner) {
    return;
  }
  const int descriptor = table_descriptor;
  char line[160];
  int length = std::snprintf(line, sizeof line, HEAPSWEEP_EXPLAIN_HEADER " %u %u\n",
                             static_cast<unsigned>(readings), dropped);
  write_all(descriptor, line, static_cast<std::size_t>(length));
  const unsigned count = readings;
  for (unsigned i = 0; i < count; ++i) {
    const Reading& r = table[i];
    length =
        std::snprintf(line, sizeof line, "%ld %ld %ld %ld %lld %lld %lld %ld\n", r.minor_faults,
                      r.major_faults, r.voluntary_switches, r.involuntary_switches, r.user_us,
                      r.system_us, r.seconds, r.nanoseconds);
    write_all(descriptor, line, static_cast<std::size_t>(length));
  }
  close(descriptor);
}

int explain_clock_gettime(clockid_t clock, void* time) {
  Reading* entry = record();
  const int result = next_clock_gettime(clock, time);
  if (entry != nullptr && result == 0) {
    const auto* given = static_cast<const preload::NativeTime*>(time);
    entry->seconds = given->seconds;
    entry->nanoseconds = given->nanoseconds;
  }
  return result;
}

int explain_clock_gettime64(clockid_t clock, void* time) {
  Reading* entry = record();
  const int result = next_clock_gettime64(clock, time);
  if (entry != nullptr && result == 0) {
    const auto* given = static_cast<const preload::Time64*>(time);
    entry->seconds = given->seconds;
    entry->nanoseconds = given->nanoseconds;
  }
  return result;
}

// Points the program's slots for `name` at `stand_in`; false when one could not be written.
bool bind_clock(const char* name, void* stand_in, preload::ClockQuery& next) {
  void* target = nullptr;
  const int bound = probe::bind_slots(main_program, name, stand_in, target);
  next = reinterpret_cast<preload::ClockQuery>(target);
  return bound >= 0;
}

__attribute__((constructor)) void prepare() {
  const int saved_errno = errno;
  main_program = probe::read_main_program();
  // Bound before the program's own start-up reads the clock: the preloaded libraries'
  // constructors run before the program's.
  bind_clock("clock_gettime", reinterpret_cast<void*>(explain_clock_gettime), next_clock_gettime);
  if (preload::HAS_CLOCK_GETTIME64) {
    bind_clock("__clock_gettime64", reinterpret_cast<void*>(explain_clock_gettime64),
               next_clock_gettime64);
  }
  ending_reading = probe::reading_past(probe::size_setting(HEAPSWEEP_EXPLAIN_LARGEST_VARIABLE));
  if (const char* name = std::getenv(HEAPSWEEP_EXPLAIN_FD_VARIABLE); name != nullptr) {
    table_descriptor = static_cast<int>(std::strtol(name, nullptr, 10));
    table_owner = getpid();
    // Neither the descriptor nor its name reaches a program started from this one.
    fcntl(table_descriptor, F_SETFD, FD_CLOEXEC);
    unsetenv(HEAPSWEEP_EXPLAIN_FD_VARIABLE);
  }
  syscall(SYS_getrusage, HEAPSWEEP_EXPLAIN_ANNOUNCE, &readings);
  errno = saved_errno;
}

}  // namespace
