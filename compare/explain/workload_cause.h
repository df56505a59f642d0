// The cause beside a workload's verdict: what the explaining runs saw the two heaps cost the
// system over the whole command, in words made from the figures alone.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_CAUSE_H
#define HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_CAUSE_H

#include <cstdint>
#include <string>

#include "compare/explain/explanation.h"

// One figure of the two heaps' runs, and whether they are far enough apart to be a cause.
struct FigurePair {
  std::int64_t heap = 0;
  std::int64_t baseline = 0;
  bool apart = false;
};

// Where the two runs differ: page faults, the memory system call of the kind most apart (when
// both were traced) and peak memory.
struct WorkloadContrast {
  FigurePair faults;
  bool traced = false;
  std::string call_kind;  // "mmap", "munmap", "madvise", "mremap", "brk"
  FigurePair calls;       // of that kind
  std::int64_t heap_system_calls = 0;
  std::int64_t baseline_system_calls = 0;
  FigurePair peak_kib;
};

// Whether two counts of one run each are a cause: a quarter apart and more than `least` apart,
// nearer than which one run's figures vary by themselves.
bool far_apart(std::int64_t a, std::int64_t b, std::int64_t least);

WorkloadContrast contrast_of(const WorkloadCost& baseline, const WorkloadCost& heap);

// "jemalloc takes 12,000 page faults per run, glibc 48,000; 3,100 mmap calls against 40", or,
// where nothing is apart, a clause that says what both did alike.
std::string contrast_words(const std::string& baseline, const std::string& heap,
                           const WorkloadContrast& contrast);

// The cause of `heap`'s verdict against `baseline` on `workload`, or "" when either has no
// explaining run of it.
std::string workload_cause(const Explanation& explanation, const std::string& baseline,
                           const std::string& heap, const std::string& workload);

// 12345 as "12,345".
std::string with_thousands(std::int64_t value);

#endif
