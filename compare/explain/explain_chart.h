// explain.svg/.png: the page faults of each size's cycle in the explaining runs, one line per
// heap on log scales, beside the line of one fault per 4 KiB page.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_CHART_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_CHART_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/explain/explanation.h"
#include "compare/export/gnuplot.h"

// gnuplot's data: a block per explained heap, a row per size with faults: size, faults. Sizes
// without faults, which a log scale cannot show, break the line with one blank line.
std::string explain_chart_data(const Explanation& explanation);

// The script; `heaps` are the comparison's heaps, whose order gives each its colour.
std::string explain_chart_script(const Explanation& explanation,
                                 const std::vector<std::string>& heaps,
                                 const std::string& data_file, const std::string& svg_file,
                                 const std::string& png_file);

// Draws explain.svg and explain.png into `dir` when some heap was explained; returns what went
// wrong, or "".
std::string draw_explain_chart(const GnuplotRun& run, const Explanation& explanation,
                               const std::vector<std::string>& heaps,
                               const std::filesystem::path& dir);

#endif
