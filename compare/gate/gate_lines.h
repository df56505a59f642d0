// The gate's lines on standard error, each a whole sentence a CI log can show alone:
//   "gate: slow is slower than glibc by more than 3% at 64 KiB: 1.42x slower (95% CI 1.30-1.55)"
//   "gate: new is slower than old by more than 3% on build: wall time 1.10x slower (95% CI ...)"
// The interval is rounded outwards, with digits enough that its near end reads beyond the
// margin as it is.
#ifndef HEAPSWEEP_COMPARE_GATE_GATE_LINES_H
#define HEAPSWEEP_COMPARE_GATE_GATE_LINES_H

#include <string>
#include <vector>

#include "compare/gate/slower_findings.h"

// "3", "2.5": the margin as the user gave it.
std::string percent_text(double percent);

std::string finding_line(const SlowerFinding& finding, const std::string& baseline, double percent);

// A heap slower beyond the margin at one size on that size's interval, but whose test does not
// reach the family's level: "gate: not counted: ...: more runs would tell".
std::string short_of_family_line(const SlowerFinding& finding, const std::string& baseline,
                                 double percent, bool on_commands);

std::string unjudged_line(const UnjudgedHeap& heap, const std::string& baseline, bool on_commands);

// Every line the gate says about `judgement`: findings, then those not counted, then the
// heaps it could not judge; where it passed, a last line says so.
std::vector<std::string> gate_lines(const GateJudgement& judgement, const std::string& baseline,
                                    double percent, bool on_commands);

#endif
