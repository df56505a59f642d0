#include "compare/export/chart.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "compare/export/file_writer.h"
#include "compare/read/excerpt.h"
#include "compare/run/runner.h"

namespace {

const char* const COLOURS[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                               "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// A gnuplot single-quoted string, in which only the quote itself needs doubling.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    result += c;
    if (c == '\'') {
      result += '\'';
    }
  }
  return result + "'";
}

// A label at every power of two: 1 B, 2 B, 4 B, ... 1 KiB, ... 2 GiB.
std::string size_tics() {
  const char* const units[] = {"B", "KiB", "MiB", "GiB"};
  std::string tics = "set xtics (";
  for (int k = 0; k <= 31; ++k) {
    const int unit = k / 10;
    char tic[48];
    std::snprintf(tic, sizeof tic, "%s\"%d %s\" %.0f", k == 0 ? "" : ", ", 1 << (k % 10),
                  units[unit], static_cast<double>(std::uint64_t{1} << k));
    tics += tic;
  }
  return tics + ")\n";
}

// Only sizes whose every completed run took at least a tick: where some runs fell under the
// clock's resolution, the median of the others would be biased towards the slow ones.
bool charted(const SizeSummary& s) {
  return s.megabytes_per_second && s.timed_runs == s.completed_runs;
}

bool has_throughput(const std::vector<SizeSummary>& summaries, const std::string& heap) {
  return std::any_of(summaries.begin(), summaries.end(),
                     [&](const SizeSummary& s) { return s.heap == heap && charted(s); });
}

// The last chunk of every PNG file: IEND with its checksum.
const std::string PNG_END("IEND\xae\x42\x60\x82", 8);

std::error_code ignored_error;

// The last `count` bytes of the file at `path`, or fewer when it is shorter or unreadable.
std::string tail_of(const std::filesystem::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size <= 0) {
    return "";
  }
  const std::streamoff start =
      std::max<std::streamoff>(0, size - static_cast<std::streamoff>(count));
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  return in ? tail : "";
}

// gnuplot may not notice a full disk: a chart counts only when its file ends as it must.
bool charts_complete(const std::filesystem::path& svg, const std::filesystem::path& png) {
  return tail_of(svg, 16).find("</svg>") != std::string::npos && tail_of(png, 8) == PNG_END;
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
         << "set output " << quoted(svg_file) << "\n"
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
    const std::string colour = quoted(COLOURS[i % (sizeof COLOURS / sizeof COLOURS[0])]);
    bands += (bands.empty() ? "" : ", ") + quoted(data_file) + " index " + index +
             " using 1:3:4 with filledcurves lc rgb " + colour + " notitle";
    lines += ", " + quoted(data_file) + " index " + index +
             " using 1:2 with linespoints lw 2 pt 7 ps 0.7 lc rgb " + colour + " title " +
             quoted(heaps[i]) + " noenhanced";
  }
  script << "plot " << bands << lines << "\n"
         << "set terminal pngcairo size 1200,744 enhanced font 'Sans,12' background rgb 'white'\n"
         << "set output " << quoted(png_file) << "\n"
         << "replot\n"
         << "unset output\n";
  return script.str();
}

namespace {

// Runs gnuplot on `script`, which draws into `svg` and `png`; returns what went wrong, or "".
std::string run_gnuplot(const ChartRequest& request, const std::filesystem::path& script,
                        const std::filesystem::path& svg, const std::filesystem::path& png) {
  RunRequest gnuplot_run;
  gnuplot_run.argv = {request.gnuplot, script.string()};
  gnuplot_run.timeout_seconds = request.timeout_seconds;
  const RunOutcome gnuplot = run_program(gnuplot_run);
  if (!gnuplot.started) {
    return "gnuplot could not be started (" + gnuplot.start_error +
           "); install Debian's gnuplot-nox package";
  }
  if (const std::string failure = describe_failure(gnuplot, request.timeout_seconds);
      !failure.empty()) {
    return "gnuplot " + failure + ": " + quoted_excerpt(gnuplot.standard_error, 200);
  }
  if (!charts_complete(svg, png)) {
    return "gnuplot left an incomplete chart (is the disk full?)";
  }
  return "";
}

}  // namespace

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
  const std::filesystem::path& dir = request.out_dir;
  const std::filesystem::path data_file = dir / "throughput.dat";
  double top = 0;
  for (const SizeSummary& s : request.summaries) {
    if (charted(s)) {
      top = std::max(top, s.megabytes_per_second->max);
    }
  }
  const std::filesystem::path svg_file = dir / "throughput.svg";
  const std::filesystem::path png_file = dir / "throughput.png";
  // The script kept draws the charts' own names; the one run draws temporaries, published
  // like every other file once they are whole, and is removed afterwards.
  const std::filesystem::path run_script = dir / ".throughput-run.gp";
  const std::filesystem::path svg_temporary = temporary_beside(svg_file);
  const std::filesystem::path png_temporary = temporary_beside(png_file);
  const auto script = [&](const std::filesystem::path& svg, const std::filesystem::path& png) {
    return chart_script(plotted, request.runs, top, data_file.string(), svg.string(), png.string());
  };
  std::string error = write_new_file(data_file, chart_data(plotted, request.summaries));
  for (const auto& [file, text] : {std::pair(dir / "throughput.gp", script(svg_file, png_file)),
                                   std::pair(run_script, script(svg_temporary, png_temporary))}) {
    if (error.empty()) {
      error = write_new_file(file, text);
    }
  }
  if (error.empty()) {
    error = run_gnuplot(request, run_script, svg_temporary, png_temporary);
  }
  if (error.empty()) {
    error = publish_file(svg_temporary, svg_file);
  }
  if (error.empty()) {
    error = publish_file(png_temporary, png_file);
  }
  for (const std::filesystem::path& leftover : {run_script, svg_temporary, png_temporary}) {
    std::filesystem::remove(leftover, ignored_error);
  }
  return error;
}
