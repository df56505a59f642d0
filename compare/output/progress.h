// Where a comparison is: on a terminal one line rewritten in place, with an estimate of the
// time left; elsewhere (a pipe, a log file) one plain line per run.
#ifndef HEAPSWEEP_COMPARE_OUTPUT_PROGRESS_H
#define HEAPSWEEP_COMPARE_OUTPUT_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

// The run about to start: the step-th of `steps` in all (0 when not known ahead), the run-th of
// `runs` of its heap (the least under --precision).
struct RunPosition {
  int step = 0;
  int steps = 0;
  std::string heap;
  int run = 0;
  int runs = 0;
  bool warmup = false;      // a warm-up run, left out of the figures
  std::string open = {};    // under --precision, the sizes still open: "open: 256 KiB to 4 MiB"
  bool explaining = false;  // an explaining run, traced and counted in no figure of time
};

// The time the runs not finished yet will take, at the pace of the `finished_runs` that took
// `seconds_so_far`; nothing before the first run has finished.
std::optional<double> estimate_seconds_left(int finished_runs, int total_runs,
                                            double seconds_so_far);

// "[3/12] glibc run 1 of 3 (4.2 s elapsed)".
std::string plain_progress_line(const RunPosition& position, double elapsed_seconds);

// "[3/12] glibc run 1 of 3, 4.2 s elapsed, about 12.6 s left", or "estimating the time left".
std::string live_progress_line(const RunPosition& position, double elapsed_seconds,
                               std::optional<double> seconds_left);

// `line` cut to fit `columns` without wrapping (a wrapped line cannot be rewritten in place);
// whole when the width is not known (0).
std::string fitted_to_width(const std::string& line, std::size_t columns);

// Whether a stream is written over in place: a terminal that knows the erase sequence, which
// Emacs' shell buffer and other terminals that call themselves "dumb" do not.
bool is_live(bool is_terminal, const char* term);

struct Progress {
  std::FILE* stream = nullptr;
  bool live = false;     // a terminal, written over in place
  bool showing = false;  // a live line is on the screen
  std::chrono::steady_clock::time_point started;
};

// Progress on `stream` (standard error), live on a terminal of the type `term`, timed from now.
Progress start_progress(std::FILE* stream, const char* term = std::getenv("TERM"));

// Shows that the run at `position` starts now.
void show_run(Progress& progress, const RunPosition& position,
              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Erases the live line, so that what is written next starts on a clean line. Call it before
// any other message and at the end; it does nothing on a pipe.
void clear_progress(Progress& progress);

#endif
