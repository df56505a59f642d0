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
  double p_value = 0;            // its test's
  std::size_t family = 0;        // the heap's judged sizes (or workloads) it is one of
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
  // Slower beyond the margin on their own interval, but not beyond the family's level: not
  // findings, and named, since more runs could make them so.
  std::vector<SlowerFinding> short_of_family;
  std::vector<UnjudgedHeap> unjudged;
  std::size_t judged = 0;      // the sizes or workloads, over every heap, the gate looked at
  std::size_t not_judged = 0;  // those with no measured verdict (too coarse, too few runs, ...)
  bool no_other_heap = false;  // the analysis holds no heap but the baseline
  bool on_commands = false;    // judged on workloads' wall times, not on sizes
};

// The speed ratio (baseline over heap) below which a heap is slower by more than `percent`:
// the heap's time is then above (1 + percent/100) times the baseline's.
double slower_ratio_bound(double percent);

// Where `verdict` calls the heap slower by more than `percent`: its interval's high end, not
// just its estimate, lies below slower_ratio_bound.
bool slower_beyond(const SizeVerdict& verdict, double percent);

// The chance the gate may take, per heap, of failing a heap that is no slower than the
// baseline anywhere. Each size's 95% interval alone would leave that chance at about 2.5% for
// every size: over a sweep's 21 to 32 sizes, simulated A/As failed 10% to 31% of the time
// (bench/gate_calibration.cpp). So a finding also needs its test's p below FAMILY_LEVEL over
// the number of the heap's judged sizes (or workloads), Bonferroni's bound on that chance.
inline constexpr double FAMILY_LEVEL = 0.05;

// Whether `verdict`'s test (its `means`) is below FAMILY_LEVEL shared among `judged` verdicts.
bool beyond_family_level(const SizeVerdict& verdict, std::size_t judged);

// The gate over `analysis`: its sizes' verdicts for the sweep, the wall time verdicts of its
// workloads for commands (`commands`, or an analysis with workload summaries). A finding is a
// verdict slower_beyond the margin and beyond_family_level among the heap's judged verdicts.
// Peak memory does not gate.
GateJudgement judge_gate(const Analysis& analysis, double percent, bool commands = false);

// EXIT_SLOWER with a finding; EXIT_FAILED where the gate could not pass a heap (one judged
// nowhere, or no heap but the baseline), as a check that failed; 0 otherwise.
int gate_status(const GateJudgement& judgement);

// The gate decides only a comparison that would otherwise end with 0: a failed run or check,
// a wrong command line, an incomplete rebuild and an interruption each keep their own status.
int status_with_gate(int status, int gate);

#endif
