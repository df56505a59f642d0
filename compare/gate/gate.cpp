#include "compare/gate/gate.h"

#include <algorithm>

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
  // A comparison on commands is judged on its workloads even where the analysis has no
  // verdict for them: the gate then cannot pass it, rather than pass it on no size at all.
  const bool commands = std::any_of(runs.begin(), runs.end(),
                                    [](const RunRecord& run) { return !run.workload.empty(); });
  const GateJudgement judgement = judge_gate(analysis, *percent, commands);
  for (const std::string& line : gate_lines(judgement, baseline, *percent, judgement.on_commands)) {
    say(line);
  }
  return gate_status(judgement);
}
