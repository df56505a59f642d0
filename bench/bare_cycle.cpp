// The sweep's work and nothing else: the same 32 block sizes, each allocated, zero-filled and
// released once, with no clock and no output. Timing it beside heapsweep shows what the
// clock and the report cost the whole run.
#include <cstdint>
#include <cstdlib>

#include "sweep/system_bench.h"

int main() {
  for (std::uint64_t size = 1; size <= (std::uint64_t{1} << 31); size *= 2) {
    const auto block_size = static_cast<std::uint32_t>(size);
    void* const block = std::malloc(block_size);
    if (block == nullptr) {
      return 0;
    }
    fill_with_zero(block, block_size);
    std::free(block);
  }
  return 0;
}
