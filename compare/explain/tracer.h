// Runs a program traced at every system call, to count the memory calls it makes between the
// marks that the preloaded library makes at each clock reading. Its own runner, as the measured
// runs' runner starts programs untraced.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_TRACER_H
#define HEAPSWEEP_COMPARE_EXPLAIN_TRACER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/explain/memory_calls.h"
#include "compare/run/resource_usage.h"

struct TraceRequest {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // NAME=VALUE, the whole of it
  int timeout_seconds = 600;
  // Kept as the measured runs keep them: more standard output than a report ever takes ends the
  // run, standard error past its limit is read and dropped.
  std::size_t output_limit = std::size_t{64} * 1024;
  std::size_t error_limit = std::size_t{16} * 1024;
};

struct TracedRun {
  bool started = false;
  std::string refused;  // why tracing was refused (ptrace denied): no explanation can be had
  std::string failure;  // anything else that went wrong, with its cause
  // between_marks[k] is what the program called after its k-th clock reading and before the
  // next, [0] before the first; tracer_stops[k] how often the tracer stopped it meanwhile, each
  // stop one voluntary context switch of the program's. Either may end before the last reading.
  std::vector<MemoryCalls> between_marks;
  std::vector<std::int64_t> tracer_stops;
  bool announced = false;          // the library told where its count of readings is
  std::string readings;            // what the library wrote to its descriptor
  std::string standard_output;     // the program's report
  std::string standard_error;      // its first `error_limit` bytes
  bool error_cut = false;          // it wrote more there, read and dropped
  bool output_overflowed = false;  // ended for printing more than `output_limit`
  std::optional<int> exit_status;
  int signal = 0;
  bool timed_out = false;
  int interrupted_by = 0;
  double wall_seconds = 0;
  ResourceUsage usage;  // wait4's, for the whole run
};

// Runs the request under ptrace, stopped only at its memory calls by a seccomp filter, the
// program's standard input /dev/null, in a process group of its own that is ended on every path.
// The environment gets HEAPSWEEP_EXPLAIN_FD added.
TracedRun run_traced(const TraceRequest& request);

#endif
