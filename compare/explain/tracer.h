// Runs a program traced at every system call, to count the memory calls it makes between the
// marks that the preloaded library makes at each clock reading. Its own runner, as the measured
// runs' runner starts programs untraced.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_TRACER_H
#define HEAPSWEEP_COMPARE_EXPLAIN_TRACER_H

#include <optional>
#include <string>
#include <vector>

#include "compare/explain/memory_calls.h"
#include "compare/run/resource_usage.h"

struct TraceRequest {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // NAME=VALUE, the whole of it
  int timeout_seconds = 600;
};

struct TracedRun {
  bool started = false;
  std::string refused;  // why tracing was refused (ptrace denied): no explanation can be had
  std::string failure;  // anything else that went wrong, with its cause
  // between_marks[k] is what the program called after mark k-1 and before mark k; the last
  // entry is what came after the last mark.
  std::vector<MemoryCalls> between_marks;
  std::string readings;         // what the library wrote to its descriptor
  std::string standard_output;  // the program's report
  std::string standard_error;
  std::optional<int> exit_status;
  int signal = 0;
  bool timed_out = false;
  int interrupted_by = 0;
  double wall_seconds = 0;
  ResourceUsage usage;  // wait4's, for the whole run
};

// The name of the variable that carries the readings' descriptor, set by run_traced.
// Runs the request under ptrace, the program's standard input /dev/null, in a process group of
// its own that is ended on every path. The environment gets HEAPSWEEP_EXPLAIN_FD added.
TracedRun run_traced(const TraceRequest& request);

#endif
