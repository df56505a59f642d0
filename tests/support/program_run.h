#ifndef HEAPSWEEP_TESTS_SUPPORT_PROGRAM_RUN_H
#define HEAPSWEEP_TESTS_SUPPORT_PROGRAM_RUN_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Whether the programs under test were built with AddressSanitizer, like the test itself: their
// heap then is the sanitizer's, with rules of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

// Where the program's standard output goes.
enum class OutputTarget {
  CAPTURED,     // a pipe that the test reads to the end
  FULL_DEVICE,  // /dev/full: every write fails with ENOSPC
  CLOSED,       // no file descriptor 1 at all
  BROKEN_PIPE,  // a pipe whose reading end is already closed
  // A new file that may grow to `file_size_limit_bytes` (RLIMIT_FSIZE): every write past that
  // fails with EFBIG. What reached the file comes back as the standard output.
  SIZE_LIMITED_FILE,
};

struct ProgramRun {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=VALUE pairs replacing or added to the test's own
  OutputTarget output = OutputTarget::CAPTURED;
  std::optional<std::uint64_t> address_space_bytes;  // RLIMIT_AS for the program
  std::optional<std::uint64_t> stack_bytes;          // RLIMIT_STACK for the program
  std::uint64_t file_size_limit_bytes = 0;           // for SIZE_LIMITED_FILE
  // POSIX only: RLIMIT_FSIZE with SIGXFSZ ignored (a longer write fails with EFBIG), the
  // folder the program starts in, and a hook called with its pid while it runs.
  std::optional<std::uint64_t> file_size_bytes;
  std::string working_folder;
  std::function<void(int)> while_running;  // the pid, an int on POSIX
  // POSIX only: `environment` alone, none of the test's own (whose size varies with the
  // machine, and whose strings the kernel puts on the program's stack).
  bool only_given_environment = false;
};

struct ProgramResult {
  std::optional<int> exit_status;  // empty when a signal ended the program
  int signal = 0;
  std::string standard_output;
  std::string standard_error;
  std::uint64_t peak_resident_bytes = 0;
};

// Runs `program` as a user would and waits for it to end.
ProgramResult run_program(const std::string& program, const ProgramRun& run);

#endif
