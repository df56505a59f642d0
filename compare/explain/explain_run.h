// The explaining runs: one traced run of the program per heap, outside the measured runs and
// counted in none of their figures, with the library that records each cycle's cost preloaded
// behind the heap.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_RUN_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_RUN_H

#include <string>
#include <vector>

#include "compare/explain/explanation.h"
#include "compare/heaps.h"

// The preloaded library's file name, looked for beside this command and in
// ../lib/heapsweep-compare/ from it.
inline constexpr const char* EXPLAIN_LIBRARY_NAME = "libheapsweep-explain.so";

// The library as installed or built beside this command, or "" when there is none.
std::string find_explain_library();

// Why `library` cannot go into `program` (a script, a sanitized program, another architecture),
// or "".
std::string explain_problem(const std::string& program, const std::string& library);

// One explaining run of `program` under `heap`. Returns "" or why it gave no figures; `refused`
// is set when tracing itself was refused, which no other heap would get either.
std::string explain_heap(const std::string& program, const std::string& library, const Heap& heap,
                         int timeout_seconds, HeapExplanation& explained, bool& refused);

// The smallest step of getrusage's user plus system time seen over about `milliseconds` of
// this process's own busy work, in microseconds.
double measure_time_step_us(int milliseconds);

// Every local heap's explaining run, in order. Says once why there is no explanation, or why
// a heap has none; an interrupt ends them.
Explanation explain_heaps(const std::string& program, const std::vector<Heap>& heaps,
                          int timeout_seconds);

#endif
