// What the probe tells the companion, and what it looks at to tell whether the heap keeps its
// blocks or hands them to the C library's heap.
#ifndef HEAPSWEEP_COMPARE_PROBE_BLOCKS_KEPT_H
#define HEAPSWEEP_COMPARE_PROBE_BLOCKS_KEPT_H

#include <cstddef>
#include <cstdint>

#include "compare/probe/probe_parts.h"

namespace probe {

// Appends `line` to the file of this process in the companion's folder (the process group's
// leader's, or a child's of its own), in one write; nothing without a folder.
void append_answer(const Text& line);

// The bytes the C library's own heap has handed out; its mallinfo2 (or the older mallinfo), not
// any the heap library defines.
std::size_t c_library_bytes_in_use();

using Malloc = void* (*)(std::size_t);

// After a capped run's sweep, in the run's own process: every power of two up to `largest`
// taken from `heap_malloc` and given back, as the sweep took them. Says "swept-blocks LARGEST
// HANDED-OVER" (0: none went to the C library's heap) in the answer.
void tell_blocks_after_sweep(Malloc heap_malloc, std::uint64_t largest);

}  // namespace probe

#endif
