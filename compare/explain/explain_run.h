// The explaining runs: one traced run of the program per heap, outside the measured runs and
// counted in none of their figures, with the library that records each cycle's cost preloaded
// behind the heap.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_RUN_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_RUN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/explain/explanation.h"
#include "compare/heaps.h"
#include "compare/output/progress.h"

// The preloaded library's file name, looked for beside this command and in
// ../lib/heapsweep-compare/ from it.
inline constexpr const char* EXPLAIN_LIBRARY_NAME = "libheapsweep-explain.so";

// The library as installed or built beside this command, or "" when there is none.
std::string find_explain_library();

// Why `library` cannot go into `program` (a script, a sanitized program, another architecture),
// or "".
std::string explain_problem(const std::string& program, const std::string& library);

// How the explaining runs go: as the measured runs went, so that their causes describe them.
struct ExplainPlan {
  int timeout_seconds = 600;
  // --up-to: each explaining run stops after this size as the measured runs did, and its
  // figures end there. Nothing: the whole sweep.
  std::optional<std::uint64_t> up_to = std::nullopt;
  // Where the progress line is, and the step the first explaining run takes of `steps` in all
  // (0 when the count is not known ahead).
  Progress* progress = nullptr;
  int first_step = 1;
  int steps = 0;
};

// One explaining run of `program` under `heap`, ended after `plan.up_to` by the explaining
// library as the probe ends a measured run. Returns "" or why it gave no figures (a capped run
// that ended before `plan.up_to` gives none); `refused` is set when tracing itself was refused,
// which no other heap would get either.
std::string explain_heap_under(const std::string& program, const std::string& library,
                               const Heap& heap, const ExplainPlan& plan,
                               HeapExplanation& explained, bool& refused);

// The same for the whole sweep, uncapped.
std::string explain_heap(const std::string& program, const std::string& library, const Heap& heap,
                         int timeout_seconds, HeapExplanation& explained, bool& refused);

// Whether an explaining run of `program` can be made: the library is there and fits it.
bool can_explain(const std::string& program);

// The smallest step of getrusage's user plus system time seen over about `milliseconds` of
// this process's own busy work, in microseconds.
double measure_time_step_us(int milliseconds);

// Every local heap's explaining run, in order. Says once why there is no explanation, or why
// a heap has none; an interrupt ends them.
Explanation explain_heaps(const std::string& program, const std::vector<Heap>& heaps,
                          const ExplainPlan& plan);

#endif
