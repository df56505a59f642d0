// What a command's explaining run found under one heap: the program's calls of the heap, the
// memory system calls they led to and what the run cost the system, over every process of the
// command.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_EXPLANATION_H
#define HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_EXPLANATION_H

#include <cstdint>
#include <string>

#include "compare/explain/memory_calls.h"
#include "compare/run/resource_usage.h"

// The program's calls of the heap, as the counting library saw them in front of it.
struct HeapCalls {
  std::int64_t malloc = 0;
  std::int64_t calloc = 0;
  std::int64_t realloc = 0;
  std::int64_t free = 0;
  std::int64_t aligned = 0;  // posix_memalign, aligned_alloc, memalign, valloc, pvalloc
  std::int64_t cpp_new = 0;
  std::int64_t cpp_delete = 0;
  std::uint64_t bytes_asked = 0;
};

struct WorkloadCost {
  std::string heap;
  std::string workload;
  HeapCalls heap_calls;
  // Processes whose calls were counted: each program the command ran with the library loaded,
  // each process it forked.
  int counted_processes = 0;
  // Processes started past the file's slots, whose calls are missing.
  int uncounted_processes = 0;
  // Whether the memory system calls were traced; without ptrace they are unknown and `calls`
  // is empty.
  bool traced = false;
  MemoryCalls calls;
  int traced_processes = 0;  // every process the tracer saw, counted by the library or not
  ResourceUsage usage;       // wait4's, the command's whole tree
  double wall_seconds = 0;   // of the explaining run, counting and tracing included
};

// Memory system calls of every kind.
inline std::int64_t system_calls_of(const MemoryCalls& c) {
  return c.mmap.calls + c.munmap.calls + c.madvise.calls + c.mremap.calls + c.brk.calls;
}

// Heap calls of every kind.
inline std::int64_t heap_calls_of(const HeapCalls& c) {
  return c.malloc + c.calloc + c.realloc + c.free + c.aligned + c.cpp_new + c.cpp_delete;
}

#endif
