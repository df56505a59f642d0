// The time-per-cycle chart: one allocate, zero-fill and release cycle's mean time against block
// size, both on log scales, so that 200 ns at 16 B and 2 s at 2 GiB read on one page; a line
// per heap with a band for its mean's 95% interval, drawn by gnuplot as SVG and PNG.
#ifndef HEAPSWEEP_COMPARE_EXPORT_CYCLE_TIME_CHART_H
#define HEAPSWEEP_COMPARE_EXPORT_CYCLE_TIME_CHART_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"
#include "compare/export/gnuplot.h"

// gnuplot's data: a block per heap in `heaps` (in order), a row per size whose mean time is
// resolved: size, nanoseconds, the interval's low and high ends.
std::string cycle_time_chart_data(const std::vector<std::string>& heaps,
                                  const std::vector<SizeSummary>& summaries);

// Why there is nothing to draw, or "".
std::string cycle_time_chart_gap(const std::vector<std::string>& heaps,
                                 const std::vector<SizeSummary>& summaries);

// The script; `subtitle` says over how many runs and from which clock.
std::string cycle_time_chart_script(const std::vector<std::string>& heaps,
                                    const std::string& subtitle, const std::string& data_file,
                                    const std::string& svg_file, const std::string& png_file);

// Writes cycle_time.dat and cycle_time.gp into `dir` and draws cycle_time.svg and .png there.
// Returns what went wrong, or "".
std::string draw_cycle_time_chart(const GnuplotRun& run, const std::vector<std::string>& heaps,
                                  const std::vector<SizeSummary>& summaries,
                                  const std::filesystem::path& dir);

#endif
