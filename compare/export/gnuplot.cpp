#include "compare/export/gnuplot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <utility>

#include "compare/export/file_writer.h"
#include "compare/read/excerpt.h"
#include "compare/run/runner.h"

namespace {

// The last chunk of every PNG file: IEND with its checksum.
const std::string PNG_END("IEND\xae\x42\x60\x82", 8);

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

// Runs gnuplot on `script`, which draws into `svg` and `png`; returns what went wrong, or "".
std::string run_gnuplot(const GnuplotRun& run, const std::filesystem::path& script,
                        const std::filesystem::path& svg, const std::filesystem::path& png) {
  RunRequest gnuplot_run;
  // --default-settings: a user's ~/.gnuplot (a `set size`, a `set terminal`) would change
  // every chart without a word.
  // The script's own name too: gnuplot loads a script named "<command" from that command.
  gnuplot_run.argv = {run.gnuplot, "--default-settings",
                      path_for_another_process(gnuplot_file_name(script))};
  gnuplot_run.timeout_seconds = run.timeout_seconds;
  const RunOutcome gnuplot = run_program(gnuplot_run);
  if (!gnuplot.started) {
    return "gnuplot could not be started (" + gnuplot.start_error +
           "); install Debian's gnuplot-nox package";
  }
  if (const std::string failure = describe_failure(gnuplot, run.timeout_seconds);
      !failure.empty()) {
    return "gnuplot " + failure + ": " + quoted_excerpt(gnuplot.standard_error, 200);
  }
  if (!charts_complete(path_for_another_process(svg), path_for_another_process(png))) {
    return "gnuplot left an incomplete chart (is the disk full?)";
  }
  return "";
}

}  // namespace

bool has_control_character(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
  });
}

std::filesystem::path gnuplot_file_name(const std::filesystem::path& path) {
  if (path.is_absolute() || (!path.empty() && *path.begin() == ".")) {
    return path;
  }
  return std::filesystem::path(".") / path;
}

std::string gnuplot_quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    if (has_control_character(std::string(1, c))) {
      result += '?';
      continue;
    }
    result += c;
    if (c == '\'') {
      result += '\'';
    }
  }
  return result + "'";
}

std::string size_tics() {
  const char* const units[] = {"B", "KiB", "MiB", "GiB"};
  std::string tics = "set xtics (";
  for (int k = 0; k <= 31; ++k) {
    const int unit = k / 10;
    char tic[48];
    // Thirty-two labels crowd a chart 1000 pixels wide into "32 B64 B": every other power of
    // two is labelled, the rest get a minor tic.
    if (k % 2 == 0) {
      std::snprintf(tic, sizeof tic, "%s\"%d %s\" %.0f", k == 0 ? "" : ", ", 1 << (k % 10),
                    units[unit], static_cast<double>(std::uint64_t{1} << k));
    } else {
      std::snprintf(tic, sizeof tic, ", \"\" %.0f 1", static_cast<double>(std::uint64_t{1} << k));
    }
    tics += tic;
  }
  return tics + ")\n";
}

std::string heap_colour(std::size_t index) {
  const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                 "#9467bd", "#8c564b", "#e377c2", "#17becf"};
  constexpr std::size_t PALETTE = sizeof colours / sizeof colours[0];
  if (index < PALETTE) {
    return gnuplot_quoted(colours[index]);
  }
  // Beyond the palette, a colour of its own for each heap: the hue steps by the golden angle,
  // which never comes back to a hue it had, and the level of the other two channels cycles so
  // that hues close together still differ. 24-bit colour has room for every heap a command line
  // can name.
  const std::size_t n = index - PALETTE;
  const double hue = std::fmod(static_cast<double>(n) * 137.50776405, 360.0);
  const double low = 0.15 + 0.1 * static_cast<double>(n % 4);
  const double high = 0.75;
  const auto channel = [&](double offset) {
    const double h = std::fmod(hue + offset, 360.0) / 60.0;
    const double level = h < 1   ? high
                         : h < 2 ? high - (h - 1) * (high - low)
                         : h < 4 ? low
                         : h < 5 ? low + (h - 4) * (high - low)
                                 : high;
    return static_cast<unsigned>(std::lround(level * 255));
  };
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", channel(0), channel(240), channel(120));
  return gnuplot_quoted(colour);
}

int heap_point_type(std::size_t index) {
  // gnuplot's filled and open circles, squares, triangles, inverted triangles and diamonds.
  const int types[] = {7, 5, 9, 11, 13, 6, 4, 8, 10, 12};
  return types[index % (sizeof types / sizeof types[0])];
}

std::string draw_with_gnuplot(
    const GnuplotRun& run, const std::filesystem::path& dir, const std::string& name,
    const std::string& data,
    const std::function<std::string(const std::string&, const std::string&, const std::string&)>&
        script) {
  const std::filesystem::path folder = gnuplot_file_name(dir);
  const std::filesystem::path data_file = folder / (name + ".dat");
  const std::filesystem::path svg_file = folder / (name + ".svg");
  const std::filesystem::path png_file = folder / (name + ".png");
  // The script kept draws the charts' own names; the one run draws temporaries, published
  // like every other file once they are whole, and is removed afterwards.
  if (has_control_character(dir.string())) {
    return "cannot hand " + name +
           ".gp to gnuplot: the folder's name holds a control character, "
           "which a gnuplot script cannot carry";
  }
  const std::filesystem::path run_script = dir / ("." + name + "-run.gp");
  const std::filesystem::path svg_temporary = temporary_beside(svg_file);
  const std::filesystem::path png_temporary = temporary_beside(png_file);
  std::string error = write_new_file(data_file, data);
  for (const auto& [file, text] :
       {std::pair(dir / (name + ".gp"),
                  script(data_file.string(), svg_file.string(), png_file.string())),
        // gnuplot reaches the folder through this process's descriptor of it, as every file
        // written here does.
        std::pair(run_script, script(path_for_another_process(data_file),
                                     path_for_another_process(svg_temporary),
                                     path_for_another_process(png_temporary)))}) {
    if (error.empty()) {
      error = write_new_file(file, text);
    }
  }
  if (error.empty()) {
    error = run_gnuplot(run, run_script, svg_temporary, png_temporary);
  }
  if (error.empty()) {
    error = publish_file(svg_temporary, svg_file);
  }
  if (error.empty()) {
    error = publish_file(png_temporary, png_file);
  }
  for (const std::filesystem::path& leftover : {run_script, svg_temporary, png_temporary}) {
    remove_file(leftover);
  }
  return error;
}
