// The report: one line per block size on standard output, written in two pieces around the
// timed cycle, and the refusal line that ends the report when the heap refuses a block.
//
// Each operation also comes with an overload that writes to a given stream, for tests and
// benchmarks; the sweep always uses standard output.
#ifndef HEAPSWEEP_SWEEP_REPORT_H
#define HEAPSWEEP_SWEEP_REPORT_H

#include <cstdint>
#include <cstdio>

// Opens the line with the size column; no line end yet.
void report_size(std::uint32_t block_size);
void report_size(std::FILE* out, std::uint32_t block_size);

// Writes the time and throughput columns when the elapsed time is positive, then the line end.
void report_timing(std::uint32_t block_size, std::int32_t elapsed_ticks);
void report_timing(std::FILE* out, std::uint32_t block_size, std::int32_t elapsed_ticks);

// Closes the open size line and writes the refusal line with errno and its text.
void report_refusal();
void report_refusal(std::FILE* out);

#endif
