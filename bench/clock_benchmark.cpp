#include <benchmark/benchmark.h>

#include "timing/clock.h"

namespace {

// One reading: a query of the local time and its conversion by mktime. The first reading of a
// cycle lies inside the timed interval, so this is what the clock adds to every measurement.
void BM_TickCount(benchmark::State& state) {
  take_clock_start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tick_count());
  }
}
BENCHMARK(BM_TickCount);

}  // namespace
