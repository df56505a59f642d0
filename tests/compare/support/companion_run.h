// Runs the built heapsweep-compare as a user would, in a folder of the test's, with what a
// hostile case needs: a closed or full standard output, a file size limit, and a hook that
// acts while it runs (to send it a signal).
#ifndef HEAPSWEEP_TESTS_COMPARE_SUPPORT_COMPANION_RUN_H
#define HEAPSWEEP_TESTS_COMPARE_SUPPORT_COMPANION_RUN_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class CompanionOutput {
  CAPTURED,     // a pipe that the test reads
  CLOSED,       // no descriptor 1 at all
  FULL_DEVICE,  // /dev/full: every write fails with ENOSPC
};

struct CompanionRun {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=VALUE pairs added to the test's own
  std::string working_folder;
  CompanionOutput output = CompanionOutput::CAPTURED;
  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored, so that a longer write fails with EFBIG.
  std::optional<long> file_size_limit;
  std::function<void(pid_t)> while_running;  // called with the companion's pid once started
};

struct CompanionResult {
  std::optional<int> exit_status;  // empty when a signal ended it
  int signal = 0;
  std::string standard_output;
  std::string standard_error;
};

CompanionResult run_companion(const CompanionRun& run);

#endif
