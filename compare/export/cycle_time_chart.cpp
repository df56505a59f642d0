/*
 * Draws each heap's mean cycle time against block size by writing gnuplot data and a script for
 * it. draw_cycle_time_chart first narrows the heaps to those with a point to draw, then hands that
 * same list to both the data and the script. The two are tied together by position alone: the heap
 * at place i is data set i, and its colour and point shape follow from i as well. charted decides
 * both which heaps stay and which rows are written, so a heap that stays has at least one row.
 */
#include "compare/export/cycle_time_chart.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "compare/export/cycle_time.h"

namespace {

// A point with a band: a resolved mean whose interval stays above 0, which a log axis needs.
bool charted(const SizeSummary& s) {
  const std::optional<CycleTime> t = cycle_time_of(s);
  return t && t->resolved && t->low_nanoseconds > 0;
}

std::vector<std::string> drawn(const std::vector<std::string>& heaps,
                               const std::vector<SizeSummary>& summaries) {
  std::vector<std::string> shown;
  for (const std::string& heap : heaps) {
    // One usable size is enough to keep a heap. Those kept stay in the caller's order, and leaving
    // one out moves the later heaps to other colours.
    if (std::any_of(summaries.begin(), summaries.end(),
                    [&](const SizeSummary& s) { return s.heap == heap && charted(s); })) {
      shown.push_back(heap);
    }
  }
  return shown;
}

// "set ytics (...)": a label at each power of ten from 1 ns to 100 s, in its unit.
std::string time_tics() {
  const char* const units[] = {"ns", "us", "ms", "s"};
  std::string tics = "set ytics (";
  double at = 1;
  // k / 3 picks the unit and k % 3 the factor: k = 7 gives "10 ms", placed at 10000000 on an axis
  // counted in nanoseconds.
  for (int k = 0; k <= 11; ++k) {
    const std::string label = std::to_string(k % 3 == 0   ? 1
                                             : k % 3 == 1 ? 10
                                                          : 100) +
                              " " + units[std::min(k / 3, 3)];
    char value[32];
    std::snprintf(value, sizeof value, " %.0f", at);
    tics += (k == 0 ? "" : ", ") + gnuplot_quoted(label) + value;
    at *= 10;
  }
  return tics + ")\n";
}

}  // namespace

std::string cycle_time_chart_data(const std::vector<std::string>& heaps,
                                  const std::vector<SizeSummary>& summaries) {
  std::ostringstream data;
  // Eight significant digits, where a stream's default of six would turn 12345678 ns into
  // 1.23457e+07.
  data.precision(8);
  for (const std::string& heap : heaps) {
    data << "# " << heap << "\n";
    std::uint64_t previous_size = 0;
    for (const SizeSummary& s : summaries) {
      if (s.heap != heap || !charted(s)) {
        continue;
      }
      // A blank line breaks the line, so that no segment bridges sizes left out.
      if (previous_size != 0 && s.block_size != 2 * previous_size) {
        data << "\n";
      }
      previous_size = s.block_size;
      const CycleTime t = *cycle_time_of(s);
      data << s.block_size << " " << t.nanoseconds << " " << t.low_nanoseconds << " "
           << t.high_nanoseconds << "\n";
    }
    // Two blank lines end a gnuplot data set, while the single one above only interrupts the line
    // within it. The script's "index" counts these sets from 0.
    data << "\n\n";
  }
  return data.str();
}

std::string cycle_time_chart_gap(const std::vector<std::string>& heaps,
                                 const std::vector<SizeSummary>& summaries) {
  return drawn(heaps, summaries).empty()
             ? "no heap's mean time is pinned down at any block size yet"
             : "";
}

std::string cycle_time_chart_script(const std::vector<std::string>& heaps,
                                    const std::string& subtitle, const std::string& data_file,
                                    const std::string& svg_file, const std::string& png_file) {
  std::ostringstream script;
  script
      << "set terminal svg size 1000,620 dynamic enhanced font 'Helvetica,14'"
         " background rgb 'white'\n"
      << "set output " << gnuplot_quoted(svg_file) << "\n"
      << "set title \"heapsweep: time of one allocate, zero-fill and release cycle\" offset 0,1.2\n"
      << "set label 1 " << gnuplot_quoted(subtitle)
      << " at graph 0.5, graph 1.035 center noenhanced font ',11'\n"
      << "set tmargin 4.5\n"
      << "set xlabel 'block size (log_2 scale)'\n"
      << "set ylabel 'time per cycle (log scale)'\n"
      << "set logscale x 2\n"
      << "set logscale y 10\n"
      << "set autoscale xfix\n"
      << size_tics() << "set xtics rotate by -35\n"
      << time_tics() << "set grid xtics ytics lc rgb '#dddddd'\n"
      << "set key outside right top box\n"
      << "set style fill transparent solid 0.18 noborder\n";
  std::string bands;
  std::string lines;
  for (std::size_t i = 0; i < heaps.size(); ++i) {
    const std::string index = std::to_string(i);
    // Bands come before lines in the plot command so that the lines are painted over them. Columns
    // 3 and 4 are the interval's ends, column 2 the mean. With no title on the bands, the key
    // shows one entry per heap.
    bands += (bands.empty() ? "" : ", ") + gnuplot_quoted(data_file) + " index " + index +
             " using 1:3:4 with filledcurves lc rgb " + heap_colour(i) + " notitle";
    lines += ", " + gnuplot_quoted(data_file) + " index " + index +
             " using 1:2 with linespoints lw 2 pt " + std::to_string(heap_point_type(i)) +
             " ps 0.7 lc rgb " + heap_colour(i) + " title " + gnuplot_quoted(heaps[i]) +
             " noenhanced";
  }
  // Setting the second output closes the SVG, and replot repeats the same plot command on the PNG
  // terminal. The last unset closes the PNG, so that it is written out to its end.
  script << "plot " << bands << lines << "\n"
         << "set terminal pngcairo size 1200,744 enhanced font 'Sans,12' background rgb 'white'\n"
         << "set output " << gnuplot_quoted(png_file) << "\n"
         << "replot\n"
         << "unset output\n";
  return script.str();
}

std::string draw_cycle_time_chart(const GnuplotRun& run, const std::vector<std::string>& heaps,
                                  const std::vector<SizeSummary>& summaries,
                                  const std::filesystem::path& dir) {
  const std::vector<std::string> shown = drawn(heaps, summaries);
  if (shown.empty()) {
    return cycle_time_chart_gap(heaps, summaries);
  }
  const std::string subtitle =
      "the " + mean_words(clocks_used(summaries)) + " over " + runs_words(shown, summaries) +
      "; the band is its 95% confidence interval; times " + clocks_words(clocks_used(summaries));
  // The lambda is called twice, with the files' final names for the script that is kept and with
  // temporary paths for the one gnuplot runs. Capturing by reference works because both calls
  // happen before draw_with_gnuplot returns.
  return draw_with_gnuplot(
      run, dir, "cycle_time", cycle_time_chart_data(shown, summaries),
      [&](const std::string& data_file, const std::string& svg, const std::string& png) {
        return cycle_time_chart_script(shown, subtitle, data_file, svg, png);
      });
}
