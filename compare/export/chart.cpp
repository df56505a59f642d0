#include "compare/export/chart.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "compare/analysis/mean_time.h"
#include "compare/export/cycle_time.h"
#include "compare/export/gnuplot.h"

namespace {

// The sizes at which the table gives a figure: where the mean time is resolved (mean_time.h).
// Runs under one tick count there as 0, as in the table, so no size is biased towards its slow
// runs. Where the runs are too few to resolve any mean, the chart still shows the means of the
// sizes whose every run took at least one tick, as the medians were shown before.
// The time the table gives: cycle_time.h's, from the un-rounded readings where they serve.
bool resolved(const SizeSummary& s) {
  const std::optional<CycleTime> t = cycle_time_of(s);
  return t && t->resolved && t->low_nanoseconds > 0;
}

bool charted(const SizeSummary& s) {
  const std::optional<CycleTime> t = cycle_time_of(s);
  return resolved(s) ||
         (t && t->nanoseconds > 0 && static_cast<std::size_t>(s.completed_runs) < FEWEST_RUNS &&
          s.timed_runs == s.completed_runs);
}

double throughput_at(const SizeSummary& s, double nanoseconds) {
  return megabytes_per_second_of(s.block_size, nanoseconds);
}

// The MB/s of the mean's 95% interval, slow end first; no band where the mean is not resolved,
// whose interval may reach 0 or infinity.
std::pair<double, double> band_of(const SizeSummary& s) {
  const CycleTime t = *cycle_time_of(s);
  if (!resolved(s)) {
    return {throughput_at(s, t.nanoseconds), throughput_at(s, t.nanoseconds)};
  }
  return {throughput_at(s, t.high_nanoseconds), throughput_at(s, t.low_nanoseconds)};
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
        const auto [slow, fast] = band_of(s);
        data << s.block_size << " " << throughput_at(s, cycle_time_of(s)->nanoseconds) << " "
             << slow << " " << fast << "\n";
      }
    }
    data << "\n\n";  // gnuplot's separator between data blocks (index 0, 1, ...)
  }
  return data.str();
}

std::string chart_script(const std::vector<std::string>& heaps, const std::string& runs, double top,
                         const std::string& data_file, const std::string& svg_file,
                         const std::string& png_file) {
  std::ostringstream script;
  script << "set terminal svg size 1000,620 dynamic enhanced font 'Helvetica,14'"
            " background rgb 'white'\n"
         << "set output " << gnuplot_quoted(svg_file) << "\n"
         << "set title \"heapsweep: allocate, zero-fill and release, by block size\" offset 0,1.2\n"
         << "set label 1 "
         << gnuplot_quoted("the block size over the " + runs +
                           "; the band, its 95% confidence interval, where there are " +
                           std::to_string(FEWEST_RUNS) + " runs or more")
         << " at graph 0.5, graph 1.035 center noenhanced font ',11'\n"
         << "set tmargin 4.5\n"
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

std::string throughput_chart_gap(const std::vector<std::string>& heaps,
                                 const std::vector<SizeSummary>& summaries) {
  const bool any = std::any_of(heaps.begin(), heaps.end(), [&](const std::string& heap) {
    return has_throughput(summaries, heap);
  });
  return any ? "" : "no heap's mean time is pinned down at any block size yet";
}

std::string draw_charts(const ChartRequest& request) {
  std::vector<std::string> plotted;
  for (const std::string& heap : request.heaps) {
    if (has_throughput(request.summaries, heap)) {
      plotted.push_back(heap);
    }
  }
  if (plotted.empty()) {
    return throughput_chart_gap(request.heaps, request.summaries);
  }
  double top = 0;
  for (const SizeSummary& s : request.summaries) {
    if (charted(s)) {
      top = std::max(top, band_of(s).second);
    }
  }
  return draw_with_gnuplot(
      {request.gnuplot, request.timeout_seconds}, request.out_dir, "throughput",
      chart_data(plotted, request.summaries),
      [&](const std::string& data_file, const std::string& svg, const std::string& png) {
        return chart_script(plotted,
                            mean_words(clocks_used(request.summaries)) + " time of " +
                                runs_words(plotted, request.summaries),
                            top, data_file, svg, png);
      });
}
