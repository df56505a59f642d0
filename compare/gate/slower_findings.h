// What --fail-if-slower finds in a comparison's analysis: each heap called slower than the
// baseline by more than the margin, at a size of the sweep or on a workload's wall time, and
// each heap the analysis could not judge at all. Arithmetic only; gate_lines.h words it.
#ifndef HEAPSWEEP_COMPARE_GATE_SLOWER_FINDINGS_H
#define HEAPSWEEP_COMPARE_GATE_SLOWER_FINDINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"

// One heap slower than the baseline by more than the margin, with the whole 95% interval of
// its speed ratio beyond it.
struct SlowerFinding {
  std::string heap;
  std::uint64_t block_size = 0;  // the sweep's size; 0 on a workload
  std::string workload;          // "" for the sweep
  SpeedRatio ratio{};            // baseline time over heap time, as the verdict gives it
};

// A heap the gate could say nothing of: on the sweep, one judged at no size at all; on
// commands, one whose wall time on `workload` was not judged. `why` names the verdicts it had
// ("too few runs", "too coarse and refused"), or is "" where it had none.
struct UnjudgedHeap {
  std::string heap;
  std::string workload;  // "" for the sweep
  std::string why;
};

struct GateJudgement {
  std::vector<SlowerFinding> findings;  // in the analysis's order: by heap, then size or workload
  std::vector<UnjudgedHeap> unjudged;
  std::size_t judged = 0;      // the sizes or workloads, over every heap, the gate looked at
  std::size_t not_judged = 0;  // those with no measured verdict (too coarse, too few runs, ...)
  bool no_other_heap = false;  // the analysis holds no heap but the baseline
};

// The speed ratio (baseline over heap) below which a heap is slower by more than `percent`:
// the heap's time is then above (1 + percent/100) times the baseline's.
double slower_ratio_bound(double percent);

// Where `verdict` calls the heap slower by more than `percent`: its interval's high end, not
// just its estimate, lies below slower_ratio_bound.
bool slower_beyond(const SizeVerdict& verdict, double percent);

// The gate over `analysis`: its sizes' verdicts for the sweep, the wall time verdicts of its
// workloads for commands (a comparison on commands has workload summaries). Peak memory does
// not gate.
GateJudgement judge_gate(const Analysis& analysis, double percent);

// EXIT_SLOWER with a finding; EXIT_FAILED where the gate could not pass a heap (one judged
// nowhere, or no heap but the baseline), as a check that failed; 0 otherwise.
int gate_status(const GateJudgement& judgement);

// The gate decides only a comparison that would otherwise end with 0: a failed run or check,
// a wrong command line, an incomplete rebuild and an interruption each keep their own status.
int status_with_gate(int status, int gate);

#endif
