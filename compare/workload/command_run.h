// One run of a user's command under a heap, as the rounds make it: its request (the heap and the
// proof's witness preloaded), the files that keep what it printed, and what its outcome says.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_COMMAND_RUN_H
#define HEAPSWEEP_COMPARE_WORKLOAD_COMMAND_RUN_H

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "compare/analysis/statistics.h"
#include "compare/heaps.h"
#include "compare/run/runner.h"
#include "compare/run/schedule.h"
#include "compare/workload/command_proof.h"
#include "compare/workload/workload.h"

// What a command's run keeps of what it prints: enough to see what it did and why it failed,
// never so much that a run of thousands fills the disk.
inline constexpr std::size_t COMMAND_OUTPUT_KEPT = std::size_t{1} << 20;
inline constexpr std::size_t COMMAND_ERRORS_KEPT = std::size_t{64} * 1024;

// The run of `workload` (its argv[0] already the program's absolute path) under `heap`.
RunRequest command_request(CommandProof& proof, const Heap& heap, const Workload& workload,
                           int timeout_seconds);

// outputs/WORKLOAD/HEAP-3 or outputs/WORKLOAD/HEAP-warmup-1, below the results folder; the
// files are that with .out and .err.
std::filesystem::path output_stem(const std::string& workload, const std::string& heap, int number,
                                  bool warmup);

// The bytes a kept output file holds: what was kept, and where the rest was dropped a last line
// that says so, on a line of its own.
std::string kept_output(const std::string& bytes, bool dropped, std::size_t limit);

// The last `lines` lines of a run's standard error, each escaped for the terminal, for the
// message that names a failed run; "" where it wrote nothing.
std::string error_tail(const std::string& errors, std::size_t lines);

// Lines of a failed command's standard error shown with its status.
inline constexpr std::size_t FAILED_COMMAND_ERROR_LINES = 5;

// What one run of a command came to.
struct CommandStep {
  bool stop = false;         // the comparison must stop: not proved in place, a file not written
  bool interrupted = false;  // the comparison's interruption ended the run
  bool failed = false;       // it exited non-zero, was killed or timed out: named, left out
  // The traced run found a process of the command that the heap did not serve: named, and no
  // run of this heap on this workload is made, since its figures would not be the heap's.
  bool escaped = false;
  std::optional<RunRecord> record;  // a measured run (a failed one with its failure), to keep
};

// Runs `workload` under `heap` as `planned`: first, where `prove_first`, the traced run that
// proves the heap in place for the command and each process it starts (a process it did not
// serve is named); then the run itself, through the launcher (compare/run/launcher/) so that its
// figures are the command's own, its output written to output_stem's files below `out_dir`, and
// its witness records checked. Without the launcher the comparison stops. What goes wrong is said
// on standard error, each message after `before_saying` (which clears the progress line).
CommandStep run_command(CommandProof& proof, const Heap& heap, const Workload& workload,
                        const PlannedRun& planned, bool prove_first, int timeout_seconds,
                        const std::filesystem::path& out_dir,
                        const std::function<void()>& before_saying);

#endif
