#include "compare/gate/gate.h"

#include "compare/gate/gate_lines.h"
#include "compare/gate/slower_findings.h"
#include "compare/messages.h"

int judge_and_say_gate(const Analysis& analysis, bool on_commands, const std::string& baseline,
                       const std::optional<double>& percent) {
  if (!percent) {
    return 0;
  }
  // A comparison on commands is judged on its workloads even where the analysis has no
  // verdict for them: the gate then cannot pass it, rather than pass it on no size at all.
  const GateJudgement judgement = judge_gate(analysis, *percent, on_commands);
  for (const std::string& line : gate_lines(judgement, baseline, *percent, judgement.on_commands)) {
    say(line);
  }
  return gate_status(judgement);
}
