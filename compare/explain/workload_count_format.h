// What the counting library and heapsweep-compare agree on for a command's explaining run: the
// variable that names the file of counts, and the file's layout. Every process of the command
// that loads the library claims a slot of its own in the file, mapped shared, and counts its
// calls of the heap there as it makes them: a process that execs, calls _exit or dies by a
// signal has nothing left to write at its end.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_COUNT_FORMAT_H
#define HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_COUNT_FORMAT_H

#include <stdint.h>  // NOLINT(modernize-deprecated-headers): shared with the C-like library

// The path of the file of counts, made by the companion at its full size before the run.
#define HEAPSWEEP_COUNT_FILE_VARIABLE "HEAPSWEEP_COUNT_FILE"

#define HEAPSWEEP_COUNT_MAGIC 0x48534354U  // "HSCT"
#define HEAPSWEEP_COUNT_VERSION 1U

// The calls counted, each a slot's entry of `calls`.
enum HeapsweepCountKind {
  HEAPSWEEP_COUNT_MALLOC,
  HEAPSWEEP_COUNT_CALLOC,
  HEAPSWEEP_COUNT_REALLOC,
  HEAPSWEEP_COUNT_FREE,
  HEAPSWEEP_COUNT_ALIGNED,  // posix_memalign, aligned_alloc, memalign, valloc, pvalloc
  HEAPSWEEP_COUNT_NEW,      // C++ operator new and new[], in every form
  HEAPSWEEP_COUNT_DELETE,   // C++ operator delete and delete[], in every form
  HEAPSWEEP_COUNT_KINDS
};

struct HeapsweepCountHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t capacity;    // slots after the header
  uint32_t claimed;     // slots taken so far; past `capacity`, processes left uncounted
  uint64_t padding[6];  // a slot's size, so that the slots lie on whole cache lines
};

struct HeapsweepCountSlot {
  uint64_t pid;  // 0 until claimed
  uint64_t calls[HEAPSWEEP_COUNT_KINDS];
  // Bytes asked for: malloc's, calloc's count times size, realloc's new size, the aligned
  // calls' and operator new's sizes.
  uint64_t bytes;
  uint64_t padding[16 - 2 - HEAPSWEEP_COUNT_KINDS];
};

// Processes one explaining run can count: more than any command this is meant for starts.
#define HEAPSWEEP_COUNT_SLOTS 4000U

// The file's length, which each process maps whole. An odd length (not a whole number of
// pages), so that the tracer can tell the library's own mapping of it from the program's.
#define HEAPSWEEP_COUNT_FILE_BYTES \
  (sizeof(struct HeapsweepCountHeader) + HEAPSWEEP_COUNT_SLOTS * sizeof(struct HeapsweepCountSlot))

#endif
