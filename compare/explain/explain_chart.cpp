/*
 * Turns the explained heaps' page faults into a gnuplot data text and a script that plots it
 * twice, as SVG and as PNG. draw_explain_chart passes both to draw_with_gnuplot, the script as a
 * callback because it needs the file names handed to it there. The script picks a heap's data by
 * its position, so both builders must walk explanation.heaps in the same order.
 */
#include "compare/explain/explain_chart.h"

#include <algorithm>
#include <sstream>

namespace {

// Filled circle, square, triangle, diamond, then open ones.
constexpr int POINTS[] = {7, 5, 9, 13, 6, 4, 8, 12};

}  // namespace

std::string explain_chart_data(const Explanation& explanation) {
  std::ostringstream data;
  for (const HeapExplanation& heap : explanation.heaps) {
    data << "# " << heap.heap << "\n";
    std::uint64_t previous_size = 0;
    for (const CycleCost& c : heap.cycles) {
      const std::int64_t faults = c.minor_faults + c.major_faults;
      if (faults <= 0) {
        continue;
      }
      // One blank line breaks the line over sizes without faults; two would end the block.
      if (previous_size != 0 && c.block_size != 2 * previous_size) {
        // Sizes are expected to double from row to row. After 4096, a row for 16384 is not 2 *
        // 4096, so the line breaks there. A previous size of 0 means no row has been written yet,
        // and nothing needs breaking.
        data << "\n";
      }
      previous_size = c.block_size;
      data << c.block_size << " " << faults << "\n";
    }
    data << "\n\n";
  }
  return data.str();
}

std::string explain_chart_script(const Explanation& explanation,
                                 const std::vector<std::string>& heaps,
                                 const std::string& data_file, const std::string& svg_file,
                                 const std::string& png_file) {
  std::ostringstream script;
  script << "set terminal svg size 1000,620 dynamic enhanced font 'Helvetica,14'"
            " background rgb 'white'\n"
         << "set output " << gnuplot_quoted(svg_file) << "\n"
         << "set title \"heapsweep: page faults of one allocate, fill and release cycle\\n"
            "{/*0.8 one explaining run per heap, outside the measured runs; a size without "
            "faults is left out}\"\n"
         << "set xlabel 'block size (log_2 scale)'\n"
         << "set ylabel 'page faults in the cycle (log scale)'\n"
         << "set logscale x 2\n"
         << "set logscale y 10\n"
         << "set autoscale xfix\n"
         << size_tics() << "set xtics rotate by -35\n"
         << "set grid xtics ytics lc rgb '#dddddd'\n"
         << "set key outside right top box\n";
  // The guide is x divided by the page size, so 16384 bytes stand at 4 faults. Below one page 1/0
  // makes it undefined and gnuplot draws nothing. Being the first item of the plot, it lets each
  // heap after it start with a comma.
  script << "plot (x >= " << PAGE_BYTES << " ? x / " << PAGE_BYTES
         << ".0 : 1/0) with lines dt 2 lw 1.5 lc rgb '#888888' title 'one per 4 KiB page'";
  for (std::size_t i = 0; i < explanation.heaps.size(); ++i) {
    const std::string& name = explanation.heaps[i].heap;
    const auto at = std::find(heaps.begin(), heaps.end(), name);
    // The colour follows the heap's place in the whole comparison, not among the explained heaps,
    // so it holds when some heap has no explanation. The point shape goes by i and repeats after
    // the last entry of POINTS.
    const std::size_t colour = static_cast<std::size_t>(at - heaps.begin());
    script << ", " << gnuplot_quoted(data_file) << " index "
           << i
           // Heaps that fault alike draw over each other: each has its own point.
           << " using 1:2 with linespoints lw 2 pt " << POINTS[i % std::size(POINTS)]
           << " ps 0.9 lc rgb " << heap_colour(colour) << " title " << gnuplot_quoted(name)
           << " noenhanced";
  }
  // replot repeats the plot command on the new terminal and output, so these must be set first.
  // Unsetting the output closes the PNG.
  script << "\n"
         << "set terminal pngcairo size 1200,744 enhanced font 'Sans,12' background rgb 'white'\n"
         << "set output " << gnuplot_quoted(png_file) << "\n"
         << "replot\n"
         << "unset output\n";
  return script.str();
}

std::string draw_explain_chart(const GnuplotRun& run, const Explanation& explanation,
                               const std::vector<std::string>& heaps,
                               const std::filesystem::path& dir) {
  if (explanation.heaps.empty()) {
    return "";
  }
  return draw_with_gnuplot(
      run, dir, "explain", explain_chart_data(explanation),
      [&](const std::string& data_file, const std::string& svg, const std::string& png) {
        return explain_chart_script(explanation, heaps, data_file, svg, png);
      });
}
