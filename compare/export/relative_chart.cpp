/*
 * Turns the speed ratios of an Analysis into a gnuplot data text and the script that draws it.
 * drawn picks the heaps that have something to show, and data and script both walk its list in the
 * same order, because the script finds a heap only by the position of its block in the data.
 * draw_relative_chart hands both to draw_with_gnuplot, which supplies the file names the script is
 * made for. has_relative_chart is to be asked first: with no heap drawn, the plot command would
 * have nothing to plot.
 */
#include "compare/export/relative_chart.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "compare/export/cycle_time.h"
#include "compare/export/gnuplot.h"

namespace {

// The position among all heaps of the analysis, not among those drawn, so a heap left out of this
// chart does not shift the colours of the others. A name that is not in the list yields
// heaps.size(), one past the last.
std::size_t colour_index(const Analysis& analysis, const std::string& heap) {
  return static_cast<std::size_t>(std::find(analysis.heaps.begin(), analysis.heaps.end(), heap) -
                                  analysis.heaps.begin());
}

bool has_ratio(const HeapVerdict& verdict) {
  return std::any_of(verdict.by_size.begin(), verdict.by_size.end(),
                     [](const SizeVerdict& s) { return s.ratio.has_value(); });
}

// The heaps drawn: those with a ratio at some size. gnuplot's data blocks follow this order.
std::vector<const HeapVerdict*> drawn(const Analysis& analysis) {
  std::vector<const HeapVerdict*> heaps;
  for (const HeapVerdict& verdict : analysis.verdicts) {
    if (has_ratio(verdict)) {
      // A pointer into analysis.verdicts, so the list holds only as long as the analysis lives and
      // its verdicts are not moved.
      heaps.push_back(&verdict);
    }
  }
  return heaps;
}

}  // namespace

bool has_relative_chart(const Analysis& analysis) {
  return !drawn(analysis).empty();
}

std::string relative_chart_data(const Analysis& analysis) {
  std::ostringstream data;
  data.precision(6);
  for (const HeapVerdict* heap : drawn(analysis)) {
    const HeapVerdict& verdict = *heap;
    data << "# " << verdict.heap << " against " << analysis.baseline << "\n";
    for (const SizeVerdict& s : verdict.by_size) {
      // A size without a ratio gets no row at all, so the heap's line runs straight on to its next
      // size that has one.
      if (s.ratio) {
        data << s.block_size << " " << s.ratio->ratio << " " << s.ratio->low << " " << s.ratio->high
             << "\n";
      }
    }
    data << "\n\n";  // gnuplot's separator between data blocks (index 0, 1, ...)
  }
  return data.str();
}

std::string relative_chart_script(const Analysis& analysis, const std::string& data_file,
                                  const std::string& svg_file, const std::string& png_file) {
  const std::string& base = analysis.baseline;
  std::ostringstream script;
  script << "set terminal svg size 1000,620 dynamic enhanced font 'Helvetica,14'"
            " background rgb 'white'\n"
         << "set output " << gnuplot_quoted(svg_file) << "\n"
         << "set title " << gnuplot_quoted("speed relative to " + base + ", by block size")
         << " noenhanced offset 0,1.2\n"
         << "set tmargin 5\n"
         << "set label 1 "
         << gnuplot_quoted(base + "'s " + mean_words(clocks_used(analysis.summaries)) +
                           " time / the heap's; bars: 95% confidence "
                           "interval; above 1: faster")
         << " at graph 0.5, graph 1.04 center noenhanced font ',11'\n"
         << "set xlabel 'block size (log_2 scale)'\n"
         << "set ylabel " << gnuplot_quoted("speed relative to " + base + " (log scale)")
         << " noenhanced\n"
         << "set logscale x 2\n"
         << "set logscale y 2\n"
         // The x range ends at the sizes drawn, not at the next tic past them (an empty 512 KiB).
         << "set autoscale xfix\n"
         << size_tics() << "set xtics rotate by -35\n"
         << "set offsets graph 0.03, graph 0.03, graph 0.08, graph 0.08\n"
         << "set grid xtics ytics lc rgb '#dddddd'\n"
         << "set key outside right top box\n"
         << "set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5"
            " lc rgb '#555555'\n";
  const std::vector<const HeapVerdict*> heaps = drawn(analysis);
  std::string plots;
  for (std::size_t i = 0; i < heaps.size(); ++i) {
    const HeapVerdict& verdict = *heaps[i];
    // Heaps side by side at each size, a little apart, so that their bars do not hide each other.
    const double shift =
        (static_cast<double>(i) - static_cast<double>(heaps.size() - 1) / 2.0) * 0.06;
    // The shift is an exponent of two, and so the same distance anywhere on the logarithmic axis.
    // Three heaps get -0.06, 0 and 0.06: at 1024 B they are drawn at about 982, 1024 and 1067. A
    // single heap gets 0 and stays on its size.
    std::ostringstream plot;
    plot << gnuplot_quoted(data_file) << " index " << i << " using ($1*2**(" << shift
         << ")):2:3:4 with yerrorlines lw 2 pt "
         << heap_point_type(colour_index(analysis, verdict.heap)) << " ps 0.7 lc rgb "
         << heap_colour(colour_index(analysis, verdict.heap)) << " title "
         << gnuplot_quoted(verdict.heap) << " noenhanced";
    plots += (plots.empty() ? "" : ", ") + plot.str();
  }
  // replot repeats the plot command once terminal and output are those of the PNG, so both
  // pictures come from one description. The final unset output closes the PNG file.
  script << "plot " << plots << "\n"
         << "set terminal pngcairo size 1200,744 enhanced font 'Sans,12' background rgb 'white'\n"
         << "set output " << gnuplot_quoted(png_file) << "\n"
         << "replot\n"
         << "unset output\n";
  return script.str();
}

std::string draw_relative_chart(const GnuplotRun& run, const Analysis& analysis,
                                const std::filesystem::path& dir) {
  return draw_with_gnuplot(
      run, dir, "relative", relative_chart_data(analysis),
      [&](const std::string& data_file, const std::string& svg, const std::string& png) {
        return relative_chart_script(analysis, data_file, svg, png);
      });
}
