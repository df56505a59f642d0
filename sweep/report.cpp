/*
 * Formats the report's lines in pieces: the size goes out first without a line end, then either
 * the timing or the refusal completes it. The overloads without a stream pass the current stdout
 * on each call, so they follow a stdout replaced at start-up.
 */
#include "sweep/report.h"

#include <cerrno>
#include <cstring>

#include "sweep/throughput.h"

void report_size(std::FILE* out, std::uint32_t block_size) {
  // The sweep's largest size, 2147483648, has ten digits, so the column of twelve stays aligned.
  std::fprintf(out, "%12u", static_cast<unsigned>(block_size));
}

void report_timing(std::FILE* out, std::uint32_t block_size, std::int32_t elapsed_ticks) {
  const float elapsed = elapsed_value(elapsed_ticks);
  // With a zero or negative time both columns are left out and the line holds the size alone.
  if (elapsed > 0) {
    std::fprintf(out, "  %8.2f CLOCKS", static_cast<double>(elapsed));
    const double throughput = megabytes_per_second(bytes_per_tick(block_size, elapsed));
    std::fprintf(out, " %8.0f MB/sec", rounded_half_up(throughput));
  }
  std::fprintf(out, "\n");
}

void report_refusal(std::FILE* out) {
  // errno is read once, as the refused allocation (or an earlier failed write) left it.
  const int error_number = errno;
  std::fprintf(out, "\nmalloc(): #%d. %s\n", error_number, std::strerror(error_number));
}

void report_size(std::uint32_t block_size) {
  report_size(stdout, block_size);
}

void report_timing(std::uint32_t block_size, std::int32_t elapsed_ticks) {
  report_timing(stdout, block_size, elapsed_ticks);
}

void report_refusal() {
  report_refusal(stdout);
}
