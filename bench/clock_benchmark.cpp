#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "timing/clock.h"

namespace {

// One reading, as the sweep takes it. The first reading of a cycle lies inside the timed
// interval, so this is what the clock adds to every measurement.
void BM_TickCount(benchmark::State& state) {
  take_clock_start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tick_count());
  }
}
BENCHMARK(BM_TickCount);

// The platform's query of the local date and time alone: the floor of a reading.
void BM_QueryLocalTime(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(query_local_time());
  }
}
BENCHMARK(BM_QueryLocalTime);

}  // namespace
