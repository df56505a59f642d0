// A traced run's raw figures turned into what each cycle cost: the library's readings paired
// around each cycle of the report, with the calls the tracer saw between the same marks.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_CYCLE_COSTS_H
#define HEAPSWEEP_COMPARE_EXPLAIN_CYCLE_COSTS_H

#include <string>
#include <vector>

#include "compare/explain/explanation.h"
#include "compare/read/report_parser.h"

struct CycleCostsResult {
  std::vector<CycleCost> cycles;
  std::string error;  // why the figures cannot be trusted, or ""
};

// `text` is the library's table (see readings_format.h); `between_marks` and `tracer_stops`
// the tracer's, indexed by the readings taken before (see TracedRun). The program reads its clock
// once at start-up and twice per completed line, once more before a refusal: anything else, and any
// disagreement between the readings, the marks and the report, is an error.
CycleCostsResult cycle_costs(const std::string& text, const std::vector<MemoryCalls>& between_marks,
                             const std::vector<std::int64_t>& tracer_stops,
                             const ParsedReport& report);

#endif
