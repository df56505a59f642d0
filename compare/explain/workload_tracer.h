// Runs a command once for its explanation: traced, where ptrace is allowed, at the memory
// system calls of every process it starts, or plainly where it is not. The measured runs'
// runner starts commands untraced, and the sweep's tracer follows one process only.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_TRACER_H
#define HEAPSWEEP_COMPARE_EXPLAIN_WORKLOAD_TRACER_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "compare/explain/memory_calls.h"
#include "compare/run/resource_usage.h"

struct WorkloadRunRequest {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // NAME=VALUE, the whole of it
  int timeout_seconds = 600;
  bool traced = true;  // false: run plainly, no memory system call counted
  // The last this many bytes of standard error are kept for a failure's message; standard
  // output goes to /dev/null, as no figure here reads it.
  std::size_t error_tail = std::size_t{4} * 1024;
};

struct WorkloadRun {
  bool started = false;
  std::string refused;  // tracing was refused (ptrace denied, no seccomp): run it plainly
  std::string failure;  // anything else that went wrong, with its cause
  // Over every process of the command, from its exec on; the counting library's own mapping of
  // its file left out.
  MemoryCalls calls;
  int processes = 0;  // processes the tracer saw, the command's own among them
  std::string error_tail;
  std::optional<int> exit_status;
  int signal = 0;
  bool timed_out = false;
  int interrupted_by = 0;
  double wall_seconds = 0;
  ResourceUsage usage;  // wait4's for the command, with the children it waited for
};

WorkloadRun run_workload_once(const WorkloadRunRequest& request);

#endif
