#include "compare/gate/gate.h"

#include "compare/analysis/analyse.h"
#include "compare/gate/gate_lines.h"
#include "compare/gate/slower_findings.h"
#include "compare/messages.h"

int judge_and_say_gate(const std::vector<Heap>& heaps, const std::string& baseline,
                       const std::vector<RunRecord>& runs, const std::optional<double>& percent) {
  if (!percent) {
    return 0;
  }
  std::vector<std::string> names;
  names.reserve(heaps.size());
  for (const Heap& heap : heaps) {
    names.push_back(heap.name);
  }
  const Analysis analysis = analyse(names, baseline, runs);
  const GateJudgement judgement = judge_gate(analysis, *percent);
  for (const std::string& line :
       gate_lines(judgement, baseline, *percent, !analysis.workload_summaries.empty())) {
    say(line);
  }
  return gate_status(judgement);
}
