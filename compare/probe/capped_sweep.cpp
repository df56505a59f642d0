#include "compare/probe/capped_sweep.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace probe {
namespace {

// Stands in for malloc once the run has measured every size it was meant to: heapsweep reads
// errno after a refusal and prints its text, which names the cancelling.
void* refuse_block(std::size_t /*size*/) {
  errno = ECANCELED;
  return nullptr;
}

}  // namespace

std::uint64_t size_setting(const char* name) {
  const char* text = last_setting(name);
  if (text == nullptr) {
    return WHOLE_SWEEP;
  }
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  const bool power_of_two = value != 0 && (value & (value - 1)) == 0;
  return end != text && *end == '\0' && power_of_two && value <= WHOLE_SWEEP ? value : WHOLE_SWEEP;
}

std::uint32_t reading_past(std::uint64_t largest) {
  if (largest >= WHOLE_SWEEP) {
    return 0;
  }
  std::uint32_t sizes = 1;  // up to `largest`, from 1 byte
  while ((std::uint64_t{1} << (sizes - 1)) < largest) {
    ++sizes;
  }
  return 2 * sizes + 1;
}

bool refuse_every_block(const MainProgram& program, void*& heap_malloc) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): a slot holds a function
  return bind_slots(program, "malloc", reinterpret_cast<void*>(refuse_block), heap_malloc) > 0;
}

}  // namespace probe
