#include "sweep/throughput.h"

#include <cmath>

#include "timing/clock.h"

namespace {

// 2^-10, applied twice, makes bytes into megabytes; each product is exact in double precision.
constexpr double PER_KILOBYTE = 0.0009765625;

// Stores through a volatile float so that a compiler that keeps floats in wider registers
// (x87) still rounds the value to single precision here, where the report says it is rounded.
float as_single(float value) {
  volatile float stored = value;
  return stored;
}

}  // namespace

float elapsed_value(std::int32_t elapsed_ticks) {
  return as_single(static_cast<float>(elapsed_ticks));
}

float bytes_per_tick(std::uint32_t block_size, float elapsed) {
  // Every block size is a power of two and so exact in single precision.
  return as_single(static_cast<float>(block_size) / elapsed);
}

double megabytes_per_second(float bytes_per_tick) {
  return static_cast<double>(bytes_per_tick) * TICKS_PER_SECOND * PER_KILOBYTE * PER_KILOBYTE;
}

double rounded_half_up(double value) {
  // printf's "%.0f" rounds an exact half to even (62.5 gives 62); the report promises the half
  // rounded up, so the value is rounded here and printf only prints a whole number.
  return std::round(value);
}
