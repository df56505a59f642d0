// --fail-if-slower on a finished comparison, the sweep's or a rebuilt one: judges the runs as
// the tables did and says one line per finding on standard error.
#ifndef HEAPSWEEP_COMPARE_GATE_GATE_H
#define HEAPSWEEP_COMPARE_GATE_GATE_H

#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"

// The gate's own status (gate_status in slower_findings.h), after saying its lines; 0 without
// a margin. `analysis` is the one the results were written from (WrittenResults), so the gate
// judges the verdicts the table shows.
int judge_and_say_gate(const Analysis& analysis, bool on_commands, const std::string& baseline,
                       const std::optional<double>& percent);

#endif
