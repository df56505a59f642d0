/*
 * Turns the workload verdicts' ratios into gnuplot data and a script that plots them as points
 * with error bars, first as SVG and then as PNG. The data and the script both take their series
 * from drawn() and their x positions from workload_names(), so block i of the data is series i of
 * the plot command and the two must be built from the same analysis. workload_chart_gap has to
 * return "" first: with no series the plot command would have nothing to plot.
 */
#include "compare/export/workload_chart.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "compare/export/user_text.h"
#include "compare/export/workload_table.h"

namespace {

// `colour` is the heap's place in analysis.heaps, not the series' own index, so a heap's two
// series share a colour and a heap left out does not shift the colours of the others.
struct Series {
  std::string heap;
  Measure measure;
  std::size_t colour;
};

// Both ends of the interval must be finite to draw a bar, and the lower one above zero because the
// y axis is logarithmic.
bool has_ratio(const MeasureVerdict& v) {
  return v.verdict.ratio && std::isfinite(v.verdict.ratio->low) &&
         std::isfinite(v.verdict.ratio->high) && v.verdict.ratio->low > 0;
}

// The series drawn, in the order of their data blocks: per heap, wall time then peak memory.
std::vector<Series> drawn(const Analysis& analysis) {
  std::vector<Series> series;
  // A heap and measure with no usable ratio gets no series, hence no empty data block. With three
  // heaps of which the first has no ratios and the others have both measures, the series are 0 to
  // 3 and their colours 1, 1, 2, 2.
  for (std::size_t h = 0; h < analysis.heaps.size(); ++h) {
    for (const Measure measure : {Measure::WALL_TIME, Measure::PEAK_MEMORY}) {
      const bool some =
          std::any_of(analysis.workload_verdicts.begin(), analysis.workload_verdicts.end(),
                      [&](const MeasureVerdict& v) {
                        return v.heap == analysis.heaps[h] && v.measure == measure && has_ratio(v);
                      });
      if (some) {
        series.push_back({analysis.heaps[h], measure, h});
      }
    }
  }
  return series;
}

}  // namespace

std::string workload_chart_gap(const Analysis& analysis) {
  if (analysis.heaps.size() < 2) {
    return "one heap alone has no ratio to another";
  }
  if (drawn(analysis).empty()) {
    return "no heap has a bounded ratio to " + analysis.baseline + " on any workload";
  }
  return "";
}

std::string workload_chart_data(const Analysis& analysis) {
  const std::vector<std::string> workloads = workload_names(analysis);
  std::ostringstream data;
  data.precision(6);
  for (const Series& series : drawn(analysis)) {
    data << "# " << series.heap << " against " << analysis.baseline << ", "
         << (series.measure == Measure::WALL_TIME ? "wall time" : "peak memory") << "\n";
    for (const MeasureVerdict& v : analysis.workload_verdicts) {
      if (v.heap != series.heap || v.measure != series.measure || !has_ratio(v)) {
        continue;
      }
      // Places count from 1 to match the tick positions in the script. A name absent from the list
      // would land at size + 1, past the right end of the script's x range.
      const auto place = std::find(workloads.begin(), workloads.end(), v.workload);
      data << (place - workloads.begin()) + 1 << " " << v.verdict.ratio->ratio << " "
           << v.verdict.ratio->low << " " << v.verdict.ratio->high << "\n";
    }
    data << "\n\n";  // gnuplot's separator between data blocks (index 0, 1, ...)
  }
  return data.str();
}

std::string workload_chart_script(const Analysis& analysis, const std::string& data_file,
                                  const std::string& svg_file, const std::string& png_file) {
  const std::string& base = analysis.baseline;
  const std::vector<std::string> workloads = workload_names(analysis);
  std::ostringstream script;
  // The x range leaves half a step at either side: three workloads give 0.5 to 3.5. The terminal
  // is in enhanced mode, so each text carries noenhanced to keep characters such as _ and ^ in a
  // name literal.
  script << "set terminal svg size 1000,620 dynamic enhanced font 'Helvetica,14'"
            " background rgb 'white'\n"
         << "set output " << gnuplot_quoted(svg_file) << "\n"
         << "set title " << gnuplot_quoted("each heap against " + base + ", by workload")
         << " noenhanced offset 0,1.2\n"
         << "set tmargin 5\n"
         << "set label 1 "
         << gnuplot_quoted(base +
                           "'s geometric mean / the heap's; bars: 95% confidence "
                           "interval; above 1: faster, or less memory")
         << " at graph 0.5, graph 1.04 center noenhanced font ',11'\n"
         << "set ylabel " << gnuplot_quoted("ratio to " + base + " (log scale)") << " noenhanced\n"
         << "set logscale y 2\n"
         << "set xrange [0.5:" << static_cast<double>(workloads.size()) + 0.5 << "]\n"
         << "set offsets 0, 0, graph 0.08, graph 0.08\n"
         << "set grid ytics lc rgb '#dddddd'\n"
         << "set key outside right top box\n"
         << "set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5"
            " lc rgb '#555555'\n";
  // The workloads' names, as the table shows them: no control character reaches the script.
  script << "set xtics (";
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    script << (i == 0 ? "" : ", ") << gnuplot_quoted(visible_text(workloads[i])) << " " << i + 1;
  }
  script << ") noenhanced\n";
  const std::vector<Series> series = drawn(analysis);
  std::string plots;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    const bool wall = s.measure == Measure::WALL_TIME;
    // Side by side at each workload, a little apart, so that no bar hides another.
    const double shift =
        (static_cast<double>(i) - static_cast<double>(series.size() - 1) / 2.0) * 0.08;
    // Four series get the shifts -0.12, -0.04, 0.04 and 0.12, centred on the workload's tick; a
    // single series gets 0. The shift goes in parentheses because it can be negative. Columns
    // 2:3:4 are ratio, low and high, the order yerrorbars reads.
    std::ostringstream plot;
    plot << gnuplot_quoted(data_file) << " index " << i << " using ($1+(" << shift
         << ")):2:3:4 with yerrorbars lw 2 pt "
         // Peak memory in open circles beside each heap's own mark for its wall time.
         << (wall ? heap_point_type(s.colour) : 6) << " ps 0.9 lc rgb " << heap_colour(s.colour)
         << " title " << gnuplot_quoted(s.heap + (wall ? ", wall time" : ", peak memory"))
         << " noenhanced";
    plots += (plots.empty() ? "" : ", ") + plot.str();
  }
  // replot repeats the whole plot on the PNG terminal, so terminal and output must be set before
  // it. The final unset output closes the PNG file.
  script << "plot " << plots << "\n"
         << "set terminal pngcairo size 1200,744 enhanced font 'Sans,12' background rgb 'white'\n"
         << "set output " << gnuplot_quoted(png_file) << "\n"
         << "replot\n"
         << "unset output\n";
  return script.str();
}

// The script names its data and image files, so it is built in a callback that receives those
// names; the data needs none of them and is built up front.
std::string draw_workload_chart(const GnuplotRun& run, const Analysis& analysis,
                                const std::filesystem::path& dir) {
  return draw_with_gnuplot(
      run, dir, "workloads", workload_chart_data(analysis),
      [&](const std::string& data_file, const std::string& svg, const std::string& png) {
        return workload_chart_script(analysis, data_file, svg, png);
      });
}
