// The cause beside a verdict: what the explaining runs saw the two heaps cost the system over
// the sizes where one was called faster, in words made from the figures alone.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_CAUSE_H
#define HEAPSWEEP_COMPARE_EXPLAIN_CAUSE_H

#include <cstdint>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/explain/explanation.h"

// What one heap's cycles at `sizes` did, e.g. "maps and unmaps each block and faults in every
// page of it on every cycle" or "makes no memory system call and faults in half of its pages".
// "" when some size has no figures.
std::string behaviour_of(const std::vector<CycleCost>& cycles,
                         const std::vector<std::uint64_t>& sizes);

// "glibc maps and unmaps ..., tcmalloc makes no ...", or, where the two did alike, a clause that
// says so; "" when either lacks a size's figures.
std::string cause_clause(const std::string& baseline, const std::vector<CycleCost>& baseline_cycles,
                         const std::string& heap, const std::vector<CycleCost>& heap_cycles,
                         const std::vector<std::uint64_t>& sizes);

// Makes each verdict line again with every called group's cause beside it ("...; why: CAUSE"),
// sizes grouped only where their causes read the same. Lines of heaps without an explaining
// run stay as they were.
void add_causes(Analysis& analysis, const Explanation& explanation);

#endif
