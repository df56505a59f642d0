// The sweep's work and nothing else: the program's own sweep loop over the real heap and fill,
// with a clock that always reads 0 and a report that writes nothing. Timing it beside
// heapsweep shows what the clock and the report cost the whole run.
#include <cstdint>

#include "sweep/sweep.h"
#include "sweep/system_parts.h"

namespace {

struct BareParts : SystemHeap {
  void report_size(std::uint32_t /*block_size*/) {}
  std::uint32_t tick_count() { return 0; }
  void report_timing(std::uint32_t /*block_size*/, std::int32_t /*elapsed*/) {}
  void report_refusal() {}
};

}  // namespace

int main() {
  BareParts parts;
  run_sweep(parts);
  return 0;
}
