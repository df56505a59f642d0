// One run of a command traced with ptrace, stopping only where a process of it starts (fork,
// vfork, clone) or execs: every program the command ran, with what the kernel says of it at the
// exec. It is not a measured run: the program's output is read and dropped, standard error kept
// for a failure's message.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_PROCESS_TRACE_H
#define HEAPSWEEP_COMPARE_WORKLOAD_PROCESS_TRACE_H

#include <optional>
#include <string>
#include <vector>

#include "compare/run/runner.h"
#include "compare/workload/program_kind.h"

struct ExecSeen {
  int pid = 0;
  std::string program;  // /proc/PID/exe at the exec: for a script, its interpreter
  // The LD_PRELOAD entries of the environment the program was given (a process may set the
  // variable more than once); none when it had none.
  std::vector<std::string> preload;
  ProgramKind kind;
};

struct TracedCommand {
  bool started = false;
  std::string refused;          // why tracing was not allowed here (ptrace refused), or ""
  std::string failure;          // anything else that went wrong, with its cause, or ""
  std::vector<ExecSeen> execs;  // in the order the kernel reported them; the command's first
  // Processes still running when the command's own one ended, ended then by the tracing as a
  // measured run's group is: one of them may not have loaded its program yet.
  std::vector<int> ended_with_the_command;
  std::optional<int> exit_status;
  int signal = 0;
  bool timed_out = false;
  int interrupted_by = 0;
  std::string standard_error;  // its first `request.error_limit` bytes
};

// Runs `request` as run_program would (the same environment, preload and settings, standard
// input /dev/null, a process group of its own, its address-space limit), traced. The group, and
// every traced process that left it, is ended when the command's own process ends.
TracedCommand trace_command(const RunRequest& request);

#endif
