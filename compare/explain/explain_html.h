// The explanation's section of report.html: what the explaining runs are, any note on a heap
// left unexplained, and a table of each size's faults and memory calls per heap. The chart
// follows it, placed by the page.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_HTML_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_HTML_H

#include <string>

#include "compare/explain/explanation.h"

// "" when no explaining run was tried.
std::string explanation_section(const Explanation& explanation);

#endif
