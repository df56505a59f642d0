/*
 * Words a GateJudgement as complete sentences, without judging anything again. gate_lines sets the
 * order and picks a builder for each entry; the builders share place_of, measure_of and
 * slowdown_text, so a counted finding and one not counted describe the slowdown alike. An empty
 * workload name marks an entry of the sweep, and the wording of place and measure hangs on it.
 * Ratios arrive as baseline time over heap time and are inverted here for the reader.
 */
#include "compare/gate/gate_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "compare/analysis/verdict_line.h"

namespace {

// "1.42x slower (95% CI 1.30-1.55)": the heap's time over the baseline's, the inverse of the
// speed ratio. Two decimals below 2x, one above, and more where the near end, rounded down,
// would not read beyond the margin ("1.03" for a margin of 3%).
std::string slowdown_text(const SpeedRatio& ratio, double percent) {
  const double slowdown = 1 / ratio.ratio;
  // Inverting swaps the ends: the speed ratio's high end gives the least slowdown, the one that
  // has to clear the margin.
  const double low = 1 / ratio.high;
  // A speed ratio reaching down to 0 leaves the slowdown unbounded, printed as "inf" below.
  const double high = ratio.low > 0 ? 1 / ratio.low : HUGE_VAL;
  const double margin = 1 + percent / 100;
  int decimals = slowdown < 2 ? 2 : 1;
  // Compares the printed text, not the number, with the margin. At 3%, a low end of 1.034 prints
  // as "1.03", which is not above 1.03, so a third decimal is added and "1.034" passes. The cap of
  // 9 ends the loop when the two are too close to tell apart.
  while (decimals < 9 && !(std::stod(ratio_text(low, decimals, Rounding::DOWN)) > margin)) {
    ++decimals;
  }
  const std::string high_text =
      std::isfinite(high) ? ratio_text(high, decimals, Rounding::UP) : "inf";
  return ratio_text(slowdown, decimals, Rounding::NEAREST) + "x slower (95% CI " +
         ratio_text(low, decimals, Rounding::DOWN) + "-" + high_text + ")";
}

// The block size means something just when the workload is empty; on a workload it is 0.
std::string place_of(const SlowerFinding& finding) {
  return finding.workload.empty() ? "at " + size_name(finding.block_size)
                                  : "on " + finding.workload;
}

// What is slower: a size's cycle goes without saying, a workload's measure does not.
std::string measure_of(const SlowerFinding& finding) {
  return finding.workload.empty() ? "" : "wall time ";
}

std::string passed_line(const GateJudgement& judgement, const std::string& baseline, double percent,
                        bool on_commands) {
  const std::string what = on_commands ? "workloads" : "sizes";
  // Both counts are unsigned, but not_judged grows only where judged does, so this cannot wrap.
  // With 40 looked at and 3 unmeasured, the line reads "37 of 40".
  const std::size_t judged = judgement.judged - judgement.not_judged;
  const std::size_t short_of_family = judgement.short_of_family.size();
  return "gate: passed: no heap is slower than " + baseline + " by more than " +
         percent_text(percent) + "% " + (on_commands ? "on any workload" : "at any size") +
         " judged (" + std::to_string(judged) + " of " + std::to_string(judgement.judged) + " " +
         what + " judged over the heaps" +
         (short_of_family == 0 ? ""
                               : "; " + std::to_string(short_of_family) + " not counted, above") +
         ")";
}

}  // namespace

std::string percent_text(double percent) {
  char text[64];
  // %g drops trailing zeros and keeps six significant digits.
  std::snprintf(text, sizeof text, "%g", percent);
  return text;
}

std::string finding_line(const SlowerFinding& finding, const std::string& baseline,
                         double percent) {
  return "gate: " + finding.heap + " is slower than " + baseline + " by more than " +
         percent_text(percent) + "% " + place_of(finding) + ": " + measure_of(finding) +
         slowdown_text(finding.ratio, percent);
}

std::string short_of_family_line(const SlowerFinding& finding, const std::string& baseline,
                                 double percent, bool on_commands) {
  char p_text[32];
  std::snprintf(p_text, sizeof p_text, "%.2g", finding.p_value);
  char level[32];
  // The p value must fall below this share: 0.05 over 20 judged sizes is 0.0025. The max keeps a
  // family of 0 from dividing by zero.
  std::snprintf(level, sizeof level, "%.2g",
                FAMILY_LEVEL / static_cast<double>(std::max<std::size_t>(finding.family, 1)));
  return "gate: not counted: " + finding.heap + " is slower than " + baseline + " by more than " +
         percent_text(percent) + "% " + place_of(finding) + " on its own interval, " +
         measure_of(finding) + slowdown_text(finding.ratio, percent) + ", but its p " + p_text +
         " is not below " + level + ", " + percent_text(100 * FAMILY_LEVEL) +
         "% shared among its " + std::to_string(finding.family) + " judged " +
         (on_commands ? "workloads" : "sizes") + ": more runs would tell";
}

// The branch for an empty workload must come after the sweep's, since a sweep entry has an empty
// workload too. On commands it marks a heap that had no wall time verdict at all, hence no reason
// to quote.
std::string unjudged_line(const UnjudgedHeap& heap, const std::string& baseline, bool on_commands) {
  const std::string why = heap.why.empty() ? "" : " (" + heap.why + ")";
  if (!on_commands) {
    return "gate: " + heap.heap + " was judged against " + baseline + " at no size" + why +
           ": the gate cannot pass it";
  }
  if (heap.workload.empty()) {
    return "gate: " + heap.heap + " has no wall time verdict against " + baseline +
           " on any workload: the gate cannot pass it";
  }
  return "gate: the wall time of " + heap.heap + " on " + heap.workload +
         " was not judged against " + baseline + why + ": the gate cannot pass it";
}

std::vector<std::string> gate_lines(const GateJudgement& judgement, const std::string& baseline,
                                    double percent, bool on_commands) {
  std::vector<std::string> lines;
  // Returns early because a judgement with no findings and no unjudged heaps would otherwise reach
  // the line that says the gate passed.
  if (judgement.no_other_heap) {
    lines.push_back("gate: no heap but the baseline " + baseline +
                    " to judge: the gate cannot pass");
    return lines;
  }
  for (const SlowerFinding& finding : judgement.findings) {
    lines.push_back(finding_line(finding, baseline, percent));
  }
  for (const SlowerFinding& finding : judgement.short_of_family) {
    lines.push_back(short_of_family_line(finding, baseline, percent, on_commands));
  }
  for (const UnjudgedHeap& heap : judgement.unjudged) {
    lines.push_back(unjudged_line(heap, baseline, on_commands));
  }
  // Entries in short_of_family do not prevent a pass; passed_line just mentions how many there
  // were.
  if (judgement.findings.empty() && judgement.unjudged.empty()) {
    lines.push_back(passed_line(judgement, baseline, percent, on_commands));
  }
  return lines;
}
