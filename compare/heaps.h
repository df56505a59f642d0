// Which heaps a comparison runs heapsweep under, and where their libraries are.
#ifndef HEAPSWEEP_COMPARE_HEAPS_H
#define HEAPSWEEP_COMPARE_HEAPS_H

#include <string>
#include <vector>

#include "compare/options.h"

// A heap as a run puts it in place: its library is preloaded, or none for the C library's own.
struct Heap {
  std::string name;
  std::string library;                          // empty for the C library's heap
  std::vector<std::string> settings = {};       // a variant's VARIABLE=VALUE for its runs
  std::string variant_of = {};                  // the heap a variant varies, or ""
  std::vector<std::string> saved_reports = {};  // a source of reports saved elsewhere: never run
};

// Whether the heap's figures come from reports saved elsewhere rather than from runs here.
inline bool is_saved(const Heap& heap) {
  return !heap.saved_reports.empty();
}

// A heap that heapsweep-compare knows by name, and the Debian package that installs it.
struct KnownHeap {
  const char* name;
  const char* library_file;  // empty for the C library's heap
  const char* package;
};

// glibc, jemalloc, tcmalloc (minimal) and mimalloc.
const std::vector<KnownHeap>& known_heaps();

struct HeapSelection {
  std::vector<Heap> heaps;
  std::vector<std::string> notes;  // heaps of the default set that are not installed
  std::string error;               // why the selection cannot be made, or empty
};

// The heaps to compare: those of --heaps, or by default glibc and every known heap whose
// library is found in one of `library_dirs`, then those of --heap. A heap asked for by name
// but not installed is an error naming its package; one merely not found for the default set
// is left out with a note.
HeapSelection select_heaps(const CompareOptions& options,
                           const std::vector<std::string>& library_dirs);

// The note for a comparison of one heap alone: there is nothing to compare it with, the known
// heaps installed in `library_dirs` that --heaps could add, and the Debian packages of those
// that are not installed.
std::string lone_heap_note(const Heap& heap, const std::vector<std::string>& library_dirs);

#endif
