#include "compare/output/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <string_view>

namespace {

// Back to the start of the line, and erase from the cursor to the end of the line (ECMA-48 EL).
constexpr const char* REWRITE = "\r";
constexpr const char* ERASE_TO_END = "\x1b[K";

// Heap names are made of these alone, and "HEAP/WORKLOAD" joins a heap and a command's name;
// should one ever hold anything else, it must not reach a terminal as it stands, where an
// escape sequence would act.
std::string shown_heap_name(std::string_view name) {
  constexpr std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/";
  std::string shown(name);
  for (char& c : shown) {
    if (allowed.find(c) == std::string_view::npos) {
      c = '?';
    }
  }
  return shown;
}

std::string run_of(const RunPosition& position) {
  char counts[48];
  if (position.steps == 0) {
    std::snprintf(counts, sizeof counts, "[%d] ", position.step);
  } else {
    std::snprintf(counts, sizeof counts, "[%d/%d] ", position.step, position.steps);
  }
  std::string text = counts;
  text += shown_heap_name(position.heap);
  if (position.explaining) {
    std::snprintf(counts, sizeof counts, " explaining run %d of %d", position.run, position.runs);
  } else if (position.steps == 0 && !position.warmup) {
    std::snprintf(counts, sizeof counts, " run %d (at least %d)", position.run, position.runs);
  } else {
    std::snprintf(counts, sizeof counts, position.warmup ? " warm-up %d of %d" : " run %d of %d",
                  position.run, position.runs);
  }
  text += counts;
  return position.open.empty() ? text : text + ", " + position.open;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// "42.0 s", "3 min 05 s", "2 h 07 min": the time left, as a person reads it at a glance.
std::string duration_text(double seconds) {
  const long whole = std::lround(seconds);
  char text[48];
  if (std::round(seconds * 10) < 600) {  // what rounds to 60.0 s reads as 1 min 00 s
    return seconds_text(seconds);
  }
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
  }
  return text;
}

std::size_t terminal_columns(std::FILE* stream) {
  winsize size{};
  return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Progress is a courtesy on standard error: a failed write there has nowhere to be reported
// and must not stop the runs, so the writes are not checked.
void write_now(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<double> estimate_seconds_left(int finished_runs, int total_runs,
                                            double seconds_so_far) {
  if (finished_runs <= 0) {
    return std::nullopt;
  }
  return seconds_so_far / finished_runs * (total_runs - finished_runs);
}

std::string plain_progress_line(const RunPosition& position, double elapsed_seconds) {
  return run_of(position) + " (" + seconds_text(elapsed_seconds) + " elapsed)";
}

std::string live_progress_line(const RunPosition& position, double elapsed_seconds,
                               std::optional<double> seconds_left) {
  if (position.steps == 0) {
    return run_of(position) + ", " + duration_text(elapsed_seconds) + " elapsed";
  }
  return run_of(position) + ", " + duration_text(elapsed_seconds) + " elapsed, " +
         (seconds_left ? "about " + duration_text(*seconds_left) + " left"
                       : std::string("estimating the time left"));
}

std::string fitted_to_width(const std::string& line, std::size_t columns) {
  // The last column stays free: a character there may move the cursor to the next line.
  return columns == 0 || line.size() < columns ? line : line.substr(0, columns - 1);
}

bool is_live(bool is_terminal, const char* term) {
  return is_terminal && (term == nullptr || std::string_view(term) != "dumb");
}

Progress start_progress(std::FILE* stream, const char* term) {
  return {stream, is_live(isatty(fileno(stream)) == 1, term), false,
          std::chrono::steady_clock::now()};
}

void show_run(Progress& progress, const RunPosition& position,
              std::chrono::steady_clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - progress.started).count();
  if (!progress.live) {
    write_now(progress.stream,
              "heapsweep-compare: " + plain_progress_line(position, elapsed) + "\n");
    return;
  }
  const std::optional<double> left =
      position.steps == 0 ? std::nullopt
                          : estimate_seconds_left(position.step - 1, position.steps, elapsed);
  const std::string line = fitted_to_width(live_progress_line(position, elapsed, left),
                                           terminal_columns(progress.stream));
  write_now(progress.stream, REWRITE + line + ERASE_TO_END);
  progress.showing = true;
}

void clear_progress(Progress& progress) {
  if (progress.showing) {
    write_now(progress.stream, std::string(REWRITE) + ERASE_TO_END);
    progress.showing = false;
  }
}
