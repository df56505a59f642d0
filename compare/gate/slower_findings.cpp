/*
 * Applies the slowdown margin to an analysis and reduces the outcome to an exit status. judge_gate
 * chooses between the sweep's sizes and the workloads' wall times; both paths count what they
 * looked at, set aside unmeasured verdicts, and send each one slower beyond the margin through
 * add_slower. That function splits them by the family's level into findings, which fail the gate,
 * and near misses, which are just reported. The two paths differ in how they treat gaps: a sweep
 * tolerates some unmeasured sizes, while a single unmeasured workload keeps the gate from passing.
 */
#include "compare/gate/slower_findings.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "compare/exit_status.h"

namespace {

// The words of the verdicts a heap had in place of a measured one, each once, in the order
// first met: "too few runs", or "too coarse and refused".
std::string words_of_unmeasured(const std::vector<Verdict>& verdicts) {
  std::vector<Verdict> seen;
  for (const Verdict verdict : verdicts) {
    if (std::find(seen.begin(), seen.end(), verdict) == seen.end()) {
      seen.push_back(verdict);
    }
  }
  std::string words;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The separators give "a", "a and b" or "a, b and c".
    words += (i == 0 ? "" : i + 1 == seen.size() ? " and " : ", ") + std::string(words_of(seen[i]));
  }
  return words;
}

// A verdict slower beyond the margin: a finding where its test is beyond the family's level.
void add_slower(const SizeVerdict& verdict, SlowerFinding finding, std::size_t family,
                GateJudgement& judgement) {
  // Without means there is no test, so p is set to 1, its largest value; beyond_family_level then
  // refuses it as well, and the entry lands in short_of_family.
  finding.p_value = verdict.means ? verdict.means->p_value : 1;
  finding.family = family;
  (beyond_family_level(verdict, family) ? judgement.findings : judgement.short_of_family)
      .push_back(finding);
}

void judge_sizes(const Analysis& analysis, double percent, GateJudgement& judgement) {
  for (const HeapVerdict& heap : analysis.verdicts) {
    // Just the measured sizes share the level: 24 sizes with 4 too coarse make a family of 20, so
    // each needs p below 0.0025.
    const auto family = static_cast<std::size_t>(
        std::count_if(heap.by_size.begin(), heap.by_size.end(),
                      [](const SizeVerdict& size) { return is_measured(size.verdict); }));
    std::vector<Verdict> unmeasured;
    for (const SizeVerdict& size : heap.by_size) {
      ++judgement.judged;
      if (!is_measured(size.verdict)) {
        ++judgement.not_judged;
        unmeasured.push_back(size.verdict);
      } else if (slower_beyond(size, percent)) {
        add_slower(size, {heap.heap, size.block_size, "", *size.ratio}, family, judgement);
      }
    }
    // True just when no size was measured. A heap with no sizes at all also matches, 0 being equal
    // to 0, and is listed with an empty reason.
    if (unmeasured.size() == heap.by_size.size()) {
      judgement.unjudged.push_back({heap.heap, "", words_of_unmeasured(unmeasured)});
    }
  }
}

bool judged_wall_time(const MeasureVerdict& measure) {
  return measure.measure == Measure::WALL_TIME && is_measured(measure.verdict.verdict);
}

void judge_workloads(const Analysis& analysis, double percent, GateJudgement& judgement) {
  std::set<std::string> heaps_judged;
  for (const MeasureVerdict& measure : analysis.workload_verdicts) {
    // Skipped before any counting, so peak memory enters neither the totals nor heaps_judged.
    if (measure.measure != Measure::WALL_TIME) {
      continue;
    }
    heaps_judged.insert(measure.heap);
    ++judgement.judged;
    // Counts this heap's measured wall times over all workloads, so the result is the same for
    // each of its verdicts.
    const auto family = static_cast<std::size_t>(std::count_if(
        analysis.workload_verdicts.begin(), analysis.workload_verdicts.end(),
        [&](const MeasureVerdict& m) { return m.heap == measure.heap && judged_wall_time(m); }));
    if (!is_measured(measure.verdict.verdict)) {
      ++judgement.not_judged;
      judgement.unjudged.push_back(
          {measure.heap, measure.workload, words_of(measure.verdict.verdict)});
    } else if (slower_beyond(measure.verdict, percent)) {
      add_slower(measure.verdict, {measure.heap, 0, measure.workload, *measure.verdict.ratio},
                 family, judgement);
    }
  }
  // A heap with no wall time verdict at all was left out by the analysis: the gate cannot
  // pass it.
  for (const std::string& heap : analysis.heaps) {
    // The baseline is excepted because it is not judged against itself.
    if (heap != analysis.baseline && !heaps_judged.contains(heap)) {
      judgement.unjudged.push_back({heap, "", ""});
    }
  }
}

}  // namespace

double slower_ratio_bound(double percent) {
  // A margin of 25% gives 1 / 1.25 = 0.8.
  return 1 / (1 + percent / 100);
}

bool slower_beyond(const SizeVerdict& verdict, double percent) {
  // With a bound of 0.8, an interval of 0.70 to 0.78 lies beyond it; 0.70 to 0.82 does not, even
  // if its estimate is 0.75.
  return verdict.verdict == Verdict::SLOWER && verdict.ratio &&
         std::isfinite(verdict.ratio->high) && verdict.ratio->high < slower_ratio_bound(percent);
}

bool beyond_family_level(const SizeVerdict& verdict, std::size_t judged) {
  // Testing judged > 0 first avoids dividing by zero. The comparison is strict, so a p equal to
  // the level does not count.
  return verdict.means && judged > 0 &&
         verdict.means->p_value < FAMILY_LEVEL / static_cast<double>(judged);
}

GateJudgement judge_gate(const Analysis& analysis, double percent, bool commands) {
  GateJudgement judgement;
  // Also true for an empty list of heaps.
  judgement.no_other_heap =
      std::none_of(analysis.heaps.begin(), analysis.heaps.end(),
                   [&](const std::string& heap) { return heap != analysis.baseline; });
  judgement.on_commands = commands || !analysis.workload_summaries.empty();
  if (!judgement.on_commands) {
    judge_sizes(analysis, percent, judgement);
  } else {
    judge_workloads(analysis, percent, judgement);
  }
  return judgement;
}

int gate_status(const GateJudgement& judgement) {
  // Tested before the findings: when one heap is slower and another could not be judged, the
  // status is EXIT_FAILED, not EXIT_SLOWER.
  if (judgement.no_other_heap || !judgement.unjudged.empty()) {
    return EXIT_FAILED;
  }
  return judgement.findings.empty() ? 0 : EXIT_SLOWER;
}

int status_with_gate(int status, int gate) {
  return status != 0 ? status : gate;
}
