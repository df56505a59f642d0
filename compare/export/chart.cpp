#include "compare/export/chart.h"

#include <algorithm>
#include <sstream>

#include "compare/export/gnuplot.h"

namespace {

// Only sizes whose every completed run took at least a tick: where some runs fell under the
// clock's resolution, the median of the others would be biased towards the slow ones.
bool charted(const SizeSummary& s) {
  return s.megabytes_per_second && s.timed_runs == s.completed_runs;
}

bool has_throughput(const std::vector<SizeSummary>& summaries, const std::string& heap) {
  return std::any_of(summaries.begin(), summaries.end(),
                     [&](const SizeSummary& s) { return s.heap == heap && charted(s); });
}

}  // namespace

std::string chart_data(const std::vector<std::string>& heaps,
                       const std::vector<SizeSummary>& summaries) {
  std::ostringstream data;
  for (const std::string& heap : heaps) {
    data << "# " << heap << "\n";
    std::uint64_t previous_size = 0;
    for (const SizeSummary& s : summaries) {
      if (s.heap == heap && charted(s)) {
        // A blank line breaks the line, so that no segment bridges sizes left out.
        if (previous_size != 0 && s.block_size != 2 * previous_size) {
          data << "\n";
        }
        previous_size = s.block_size;
        data << s.block_size << " " << s.megabytes_per_second->median << " "
             << s.megabytes_per_second->min << " " << s.megabytes_per_second->max << "\n";
      }
    }
    data << "\n\n";  // gnuplot's separator between data blocks (index 0, 1, ...)
  }
  return data.str();
}

std::string chart_script(const std::vector<std::string>& heaps, int runs, double top,
                         const std::string& data_file, const std::string& svg_file,
                         const std::string& png_file) {
  std::ostringstream script;
  script << "set terminal svg size 1000,620 dynamic enhanced font 'Helvetica,14'"
            " background rgb 'white'\n"
         << "set output " << gnuplot_quoted(svg_file) << "\n"
         << "set title \"heapsweep: allocate, zero-fill and release, by block size\\n"
            "{/*0.8 median of "
         << runs << (runs == 1 ? " run" : " runs")
         << " per heap; the band spans the slowest to the fastest run}\"\n"
         << "set xlabel 'block size (log_2 scale)'\n"
         << "set ylabel 'throughput (MB/s, 1 MB = 2^{20} bytes)'\n"
         << "set logscale x 2\n"
         << "set autoscale xfix\n"
         << size_tics() << "set xtics rotate by -35\n"
         << "set yrange [0:" << top * 1.05 << "]\n"
         << "set grid xtics ytics lc rgb '#dddddd'\n"
         << "set key outside right top box\n"
         << "set style fill transparent solid 0.18 noborder\n";
  std::string bands;
  std::string lines;
  for (std::size_t i = 0; i < heaps.size(); ++i) {
    const std::string index = std::to_string(i);
    const std::string colour = heap_colour(i);
    bands += (bands.empty() ? "" : ", ") + gnuplot_quoted(data_file) + " index " + index +
             " using 1:3:4 with filledcurves lc rgb " + colour + " notitle";
    lines += ", " + gnuplot_quoted(data_file) + " index " + index +
             " using 1:2 with linespoints lw 2 pt " + std::to_string(heap_point_type(i)) +
             " ps 0.7 lc rgb " + colour + " title " + gnuplot_quoted(heaps[i]) + " noenhanced";
  }
  script << "plot " << bands << lines << "\n"
         << "set terminal pngcairo size 1200,744 enhanced font 'Sans,12' background rgb 'white'\n"
         << "set output " << gnuplot_quoted(png_file) << "\n"
         << "replot\n"
         << "unset output\n";
  return script.str();
}

std::string draw_charts(const ChartRequest& request) {
  std::vector<std::string> plotted;
  for (const std::string& heap : request.heaps) {
    if (has_throughput(request.summaries, heap)) {
      plotted.push_back(heap);
    }
  }
  if (plotted.empty()) {
    return "no heap has a timed cycle to draw";
  }
  double top = 0;
  for (const SizeSummary& s : request.summaries) {
    if (charted(s)) {
      top = std::max(top, s.megabytes_per_second->max);
    }
  }
  return draw_with_gnuplot(
      {request.gnuplot, request.timeout_seconds}, request.out_dir, "throughput",
      chart_data(plotted, request.summaries),
      [&](const std::string& data_file, const std::string& svg, const std::string& png) {
        return chart_script(plotted, request.runs, top, data_file, svg, png);
      });
}
