// Where the explanation meets the results: the cause beside each verdict, explain.csv, the
// chart and the page's section, each one call from the results' writer.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_EXPORT_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_EXPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/explain/cause.h"
#include "compare/explain/explain_html.h"
#include "compare/explain/explanation.h"
#include "compare/export/gnuplot.h"

// Writes DIR/explain.csv when some heap was explained. Returns "" or what failed.
std::string write_explanation_csv(const std::filesystem::path& dir, const Explanation& explanation);

// Why the explain chart has nothing to draw (no explained cycle faulted in a page), or "".
std::string explanation_chart_gap(const Explanation& explanation);

// Draws explain.svg/.png when some heap was explained. Returns "" or "no explain chart: ...".
std::string draw_explanation_chart(const GnuplotRun& run, const Explanation& explanation,
                                   const std::vector<std::string>& heaps,
                                   const std::filesystem::path& dir);

#endif
