#include "compare/export/gnuplot.h"

#include <cstdint>
#include <cstdio>

std::string gnuplot_quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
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
    std::snprintf(tic, sizeof tic, "%s\"%d %s\" %.0f", k == 0 ? "" : ", ", 1 << (k % 10),
                  units[unit], static_cast<double>(std::uint64_t{1} << k));
    tics += tic;
  }
  return tics + ")\n";
}

std::string heap_colour(std::size_t index) {
  const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                 "#9467bd", "#8c564b", "#e377c2", "#17becf"};
  return gnuplot_quoted(colours[index % (sizeof colours / sizeof colours[0])]);
}
