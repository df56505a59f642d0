// Preloaded behind the heap of an explaining run: at each clock reading of the program itself
// it records getrusage of the process, and the clock's value the program got, into a table made
// before main, and writes the table at
// exit to the descriptor named in HEAPSWEEP_EXPLAIN_FD. Its getrusage calls are also the marks
// by which the tracing companion splits the program's system calls into cycles.
//
// Nothing here allocates or takes a lock after start-up: a reading lies inside the cycle that
// it opens or closes, and must not change what the heap does.
#include <fcntl.h>
#include <link.h>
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

// The program's own code: only its clock readings count, not those of a heap or of the C
// library, whose calls come from elsewhere.
std::uintptr_t program_low = 0;
std::uintptr_t program_high = 0;

// The clock functions this library stands in front of, found behind it.
preload::ClockQuery next_clock_gettime = nullptr;
preload::ClockQuery next_clock_gettime64 = nullptr;

void find_clock_functions() {
  next_clock_gettime = preload::next_clock_query("clock_gettime");
  if (preload::HAS_CLOCK_GETTIME64) {
    next_clock_gettime64 = preload::next_clock_query("__clock_gettime64");
  }
}

int program_range(dl_phdr_info* info, std::size_t /*size*/, void* /*data*/) {
  // The first object is the program.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD) {
      const std::uintptr_t low = info->dlpi_addr + header.p_vaddr;
      const std::uintptr_t high = low + header.p_memsz;
      program_low = program_low == 0 || low < program_low ? low : program_low;
      program_high = high > program_high ? high : program_high;
    }
  }
  return 1;
}

// Records the process's usage for a reading of the program's own; returns the reading's entry,
// which the clock's value is stored into once the query returns, or nullptr.
Reading* record(const void* caller) {
  const auto address = reinterpret_cast<std::uintptr_t>(caller);
  if (address < program_low || address >= program_high) {
    return nullptr;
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

__attribute__((constructor)) void prepare() {
  find_clock_functions();
  dl_iterate_phdr(program_range, nullptr);
  const int saved_errno = errno;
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

}  // namespace

// NOLINTBEGIN: the C library's names, which this library stands in front of. They are given by
// their symbol names: a 32-bit build with 64-bit time_t renames clock_gettime in the headers.
extern "C" int explain_clock_gettime(clockid_t clock, void* time) __asm__("clock_gettime");
extern "C" int explain_clock_gettime64(clockid_t clock, void* time) __asm__("__clock_gettime64");

extern "C" int explain_clock_gettime(clockid_t clock, void* time) {
  Reading* entry = record(__builtin_return_address(0));
  if (next_clock_gettime == nullptr) {
    find_clock_functions();  // a call from a constructor that ran before this library's
  }
  const int result = next_clock_gettime(clock, time);
  if (entry != nullptr && result == 0) {
    const auto* given = static_cast<const preload::NativeTime*>(time);
    entry->seconds = given->seconds;
    entry->nanoseconds = given->nanoseconds;
  }
  return result;
}

extern "C" int explain_clock_gettime64(clockid_t clock, void* time) {
  Reading* entry = record(__builtin_return_address(0));
  if (next_clock_gettime64 == nullptr) {
    find_clock_functions();
  }
  if (next_clock_gettime64 == nullptr) {
    errno = ENOSYS;  // a 64-bit C library, which has no such function and never calls it
    return -1;
  }
  const int result = next_clock_gettime64(clock, time);
  if (entry != nullptr && result == 0) {
    const auto* given = static_cast<const preload::Time64*>(time);
    entry->seconds = given->seconds;
    entry->nanoseconds = given->nanoseconds;
  }
  return result;
}
// NOLINTEND
