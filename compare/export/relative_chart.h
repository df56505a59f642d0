// The relative chart: each heap's speed against the baseline by block size, the ratio of the
// mean times with its 95% confidence interval as error bars and a line at 1, drawn by gnuplot.
#ifndef HEAPSWEEP_COMPARE_EXPORT_RELATIVE_CHART_H
#define HEAPSWEEP_COMPARE_EXPORT_RELATIVE_CHART_H

#include <filesystem>
#include <string>

#include "compare/analysis/analyse.h"
#include "compare/export/gnuplot.h"

// gnuplot's data: one block per heap but the baseline (in the analysis's order), a row per
// block size that has a ratio: size, ratio, low, high.
std::string relative_chart_data(const Analysis& analysis);

// The script that draws `data_file` into `svg_file` and `png_file`. Each heap keeps the colour
// it has in the throughput chart, where the heaps are drawn in `analysis.heaps` order.
std::string relative_chart_script(const Analysis& analysis, const std::string& data_file,
                                  const std::string& svg_file, const std::string& png_file);

// Whether there is anything to draw: some heap has a ratio at some size.
bool has_relative_chart(const Analysis& analysis);

// Writes relative.dat and relative.gp into `dir` and draws relative.svg and relative.png there.
// Returns what went wrong, or "".
std::string draw_relative_chart(const GnuplotRun& run, const Analysis& analysis,
                                const std::filesystem::path& dir);

#endif
