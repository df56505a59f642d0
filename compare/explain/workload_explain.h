// A comparison on commands explained: one run of each workload under each heap, after the
// measured ones and counted in none of their figures, with the counting library in front of the
// heap in every process of the command and, where ptrace is allowed, the tracer at its memory
// system calls.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_EXPLAIN_H
#define HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_EXPLAIN_H

#include <string>
#include <vector>

#include "compare/explain/explanation.h"
#include "compare/heaps.h"
#include "compare/output/progress.h"
#include "compare/workload/workload.h"

// The counting library's file name, looked for where the explaining library is.
inline constexpr const char* COUNT_LIBRARY_NAME = "libheapsweep-count.so";

// The library as installed or built beside this command, or "" when there is none.
std::string find_count_library();

struct WorkloadExplainPlan {
  int timeout_seconds = 600;  // --timeout, per run
  std::string library;        // the counting library; "" finds it beside this command
  bool trace = true;          // false: never try ptrace (the memory system calls go uncounted)
  // Where the progress line is, and the step the first explaining run takes of `steps` in all
  // (0 when the count is not known ahead), as for the measured runs.
  Progress* progress = nullptr;
  int first_step = 1;
  int steps = 0;
};

// One run of `workload` under `heap`. Returns "" or why it gave no figures (the command failed,
// with its status and the tail of its standard error). `trace` is cleared, and `refusal` says
// why, when ptrace was refused: the run is then made untraced, and so should the others be.
// `refused_by_loader` is set when the loader said it could not preload a library.
std::string explain_workload_under(const Workload& workload, const Heap& heap,
                                   const std::string& library, int timeout_seconds, bool& trace,
                                   std::string& refusal, WorkloadCost& cost,
                                   bool& refused_by_loader);

// Every workload under every local heap, workload by workload in the order given and heaps in
// theirs. Says why a pair has no figures, or why none has, and goes on; an interrupt ends them.
// The result's `workloads` holds the figures, its `heaps` stay empty.
Explanation explain_workloads(const std::vector<Workload>& workloads,
                              const std::vector<Heap>& heaps, const WorkloadExplainPlan& plan);

#endif
