// Starts a program, collects its standard output and waits for it.
#ifndef HEAPSWEEP_COMPARE_RUNNER_H
#define HEAPSWEEP_COMPARE_RUNNER_H

#include <optional>
#include <string>
#include <vector>

struct RunOutcome {
  bool started = false;            // false when the program could not be started at all
  std::string start_error;         // why not
  std::string standard_output;     // every byte it wrote there
  std::optional<int> exit_status;  // empty when a signal ended it
  int signal = 0;
};

// Runs `argv` (argv[0] is the program, looked up in PATH when it has no slash) with the
// current environment, but with LD_PRELOAD set to `preload`, or removed when `preload` is
// empty. Its standard error goes to ours.
RunOutcome run_with_preload(const std::vector<std::string>& argv, const std::string& preload);

// "exited with status 3", "was ended by signal 11 (Segmentation fault)", or "" for status 0.
std::string describe_failure(const RunOutcome& outcome);

#endif
