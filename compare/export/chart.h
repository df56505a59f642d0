// The throughput chart: MB/s against block size, one line per heap at the MB/s of its mean time
// over the runs (cycle_time.h), the table's figure, with a band for that mean's 95% interval, drawn
// by gnuplot as SVG and PNG.
#ifndef HEAPSWEEP_COMPARE_EXPORT_CHART_H
#define HEAPSWEEP_COMPARE_EXPORT_CHART_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"

// gnuplot's data: one block per heap in `heaps` (in order), a row per block size whose mean time
// is resolved, or, with fewer runs than resolve one, whose every run took a tick: size, MB/s of
// the mean, of its interval's slow end and of its fast end (both the mean's where unresolved).
std::string chart_data(const std::vector<std::string>& heaps,
                       const std::vector<SizeSummary>& summaries);

// The gnuplot script that draws `data_file` into `svg_file` and `png_file`, with the
// throughput axis up to a little above `top` MB/s (gnuplot's own autoscaling misses bands);
// `runs` says how many runs the means rest on ("9 runs per heap").
std::string chart_script(const std::vector<std::string>& heaps, const std::string& runs, double top,
                         const std::string& data_file, const std::string& svg_file,
                         const std::string& png_file);

struct ChartRequest {
  std::filesystem::path out_dir;
  std::vector<std::string> heaps;
  std::vector<SizeSummary> summaries;
  std::string gnuplot = "/usr/bin/gnuplot";
  int timeout_seconds = 600;
};

// Why the throughput chart has nothing to draw (every size under a tick, say), or "" when it
// has: a chart with nothing on it is a note, not a fault.
std::string throughput_chart_gap(const std::vector<std::string>& heaps,
                                 const std::vector<SizeSummary>& summaries);

// Writes throughput.dat and throughput.gp into the folder and runs gnuplot on them, which
// makes throughput.svg and throughput.png there. Returns what went wrong, or "".
std::string draw_charts(const ChartRequest& request);

#endif
