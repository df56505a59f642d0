// The start of a program that a tracer follows: the forked child made ready for its exec, and
// what it said through its close-on-exec pipe when a step before the exec failed.
#ifndef HEAPSWEEP_COMPARE_RUN_TRACED_CHILD_H
#define HEAPSWEEP_COMPARE_RUN_TRACED_CHILD_H

#include <linux/filter.h>
#include <sys/types.h>

#include <optional>
#include <string>

// How the child starts: its standard descriptors, what it keeps across the exec and what holds
// it. The pointers must outlive the fork; the child allocates nothing.
struct ChildStart {
  char* const* argv = nullptr;  // argv[0] is the program's path: no search
  char* const* environment = nullptr;
  int input = -1;
  int output = -1;
  int errors = -1;
  int failures = -1;                   // the write end of the close-on-exec failure pipe
  int kept = -1;                       // a close-on-exec descriptor the program keeps, or -1
  bool traced = true;                  // PTRACE_TRACEME before the exec
  const sock_fprog* filter = nullptr;  // a seccomp filter installed after it, or none
};

// Forks the child, which becomes the program (in a process group of its own, its signals back
// at their default and its mask empty) or reports the step that failed through `failures`.
// Returns the child's pid, or -1 with errno set when fork failed.
pid_t start_child(const ChildStart& start);

// A step before the exec that failed, in words; `refused` when the system refused the tracing
// (ptrace or the seccomp filter) rather than the program's start.
struct StartFailure {
  bool refused = false;
  std::string text;
};

// What the child wrote to the failure pipe's read end: nothing when its exec closed the pipe.
// The pipe's write end must be closed here first.
std::optional<StartFailure> read_start_failure(int failures);

#endif
