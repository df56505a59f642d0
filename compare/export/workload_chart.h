// The chart of a comparison on commands: each heap's ratio to the baseline on each workload,
// wall time and peak memory apart, with the 95% interval as error bars and a line at 1.
#ifndef HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_CHART_H
#define HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_CHART_H

#include <filesystem>
#include <string>

#include "compare/analysis/analyse.h"
#include "compare/export/gnuplot.h"

// gnuplot's data: a block per heap but the baseline and measure (wall time, then peak memory)
// that has a ratio somewhere, a row per workload with one: its place from 1, ratio, low, high.
std::string workload_chart_data(const Analysis& analysis);

std::string workload_chart_script(const Analysis& analysis, const std::string& data_file,
                                  const std::string& svg_file, const std::string& png_file);

// Why there is nothing to draw ("no heap has a ratio to glibc on any workload"), or "".
std::string workload_chart_gap(const Analysis& analysis);

// Writes workloads.dat and workloads.gp into `dir` and draws workloads.svg and workloads.png.
// Returns what went wrong, or "".
std::string draw_workload_chart(const GnuplotRun& run, const Analysis& analysis,
                                const std::filesystem::path& dir);

#endif
