// Starts a program in a process group of its own, collects what it prints up to a limit, and
// ends the whole group when the program ends, runs out of time, prints too much or the
// comparison is interrupted.
#ifndef HEAPSWEEP_COMPARE_RUN_RUNNER_H
#define HEAPSWEEP_COMPARE_RUN_RUNNER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/run/resource_usage.h"

struct RunRequest {
  std::vector<std::string> argv;      // argv[0] is the program's path, run as it stands
  std::vector<std::string> preload;   // LD_PRELOAD's entries, in order; none removes it
  std::vector<std::string> settings;  // NAME=VALUE: a heap variant's settings
  int timeout_seconds = 600;
  std::size_t output_limit =
      std::size_t{64} * 1024;  // bytes of standard output kept; more ends the run
  std::size_t error_limit =
      std::size_t{16} * 1024;  // bytes of standard error kept; more are dropped
  // A command of the user's may print any amount: past `output_limit` its standard output is
  // dropped, as its standard error is, and the run goes on (output_dropped says so).
  bool drop_output_past_limit = false;
  // The launcher (compare/run/launcher/launcher.c) the program is run through, or "" to run it
  // straight. Through it, the run's usage and wall time are the launcher's record of the program
  // and its children, not the figures of a process that began as a copy of this one, whose
  // high-water resident size would be this process's. A run without a whole record fails.
  std::string launcher;
};

struct RunOutcome {
  bool started = false;            // false when the program could not be started at all
  std::string start_error;         // why not
  std::string standard_output;     // what it wrote there, up to the limit
  std::string standard_error;      // the same for its standard error
  std::optional<int> exit_status;  // empty when a signal ended it
  int signal = 0;
  bool timed_out = false;          // ended by the runner when its time was up
  bool output_overflowed = false;  // ended by the runner for printing more than the limit
  bool output_dropped = false;     // printed more than the limit, and the rest was dropped
  bool errors_dropped = false;     // the same of its standard error
  int interrupted_by = 0;          // the comparison's interrupting signal, if it ended the run
  std::string failure;             // a read or wait that failed, with its cause
  std::string final_name;          // the process's name (comm) as it ended, after any exec
  double wall_seconds = 0;
  ResourceUsage usage;
  // The launcher's process, the program's parent, where the run went through one; else 0.
  int launcher_pid = 0;
};

// Runs the request with the current environment less every variable that chooses or tunes a
// heap (see environment.h), plus the request's preload and settings. Standard input is
// /dev/null.
RunOutcome run_program(const RunRequest& request);

// "exited with status 3", "was ended by SIGSEGV (Segmentation fault)", "timed out after
// 600 s", ..., or "" for a run that ended by itself with status 0.
std::string describe_failure(const RunOutcome& outcome, int timeout_seconds);

#endif
