// How a run capped at a size ends: heapsweep takes no arguments, so the library preloaded into
// it ends its sweep. It sees every clock reading the program takes; at the opening reading of
// the first size past the run's largest, before the clock is read and so outside every timed
// cycle, it points the program's own slots for malloc at a stand-in that refuses every block
// with ECANCELED. The program then ends as a refusal ends it, by its own code: the size column,
// the refusal line "malloc(): #125. Operation canceled", and the return from main, whose exit
// flushes standard output. No address-space limit is needed, so the heap works as it does
// uncapped.
#ifndef HEAPSWEEP_COMPARE_PROBE_CAPPED_SWEEP_H
#define HEAPSWEEP_COMPARE_PROBE_CAPPED_SWEEP_H

#include <cstdint>

#include "compare/probe/probe_parts.h"

namespace probe {

// The sweep's last size: a run capped there goes to its end.
inline constexpr std::uint64_t WHOLE_SWEEP = std::uint64_t{1} << 31;

// The size in the last `name=` entry of the environment: a power of two from 1 to WHOLE_SWEEP,
// else WHOLE_SWEEP.
std::uint64_t size_setting(const char* name);

// The index of the program's clock reading (0: the start-up snapshot, then two per size) that
// opens the first size past `largest`; 0 when `largest` is the sweep's last size.
std::uint32_t reading_past(std::uint64_t largest);

// Points the program's slots for malloc at the refusing stand-in, and `heap_malloc` at what they
// reached before; false when there is none to point or one could not be written (the run then
// goes on, and the companion cuts its report).
bool refuse_every_block(const MainProgram& program, void*& heap_malloc);

}  // namespace probe

#endif
