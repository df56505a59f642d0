// The arithmetic behind the report's time and throughput columns, apart from any output, with
// the precision of every step fixed so that every build prints the same figures.
#ifndef HEAPSWEEP_SWEEP_THROUGHPUT_H
#define HEAPSWEEP_SWEEP_THROUGHPUT_H

#include <cstdint>

// The elapsed ticks in single precision, rounded to nearest with ties to even: exact up to
// 16,777,216 ticks.
float elapsed_value(std::int32_t elapsed_ticks);

// Bytes per tick, the correctly rounded single-precision quotient. `elapsed` must be positive.
float bytes_per_tick(std::uint32_t block_size, float elapsed);

// Megabytes (1,048,576 bytes) per second for a rate in bytes per tick, in double precision.
double megabytes_per_second(float bytes_per_tick);

// The whole number nearest to `value`, an exact half rounded away from zero.
double rounded_half_up(double value);

#endif
