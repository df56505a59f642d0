// What the charts' gnuplot scripts share: quoting, the block-size axis, the heaps' colours.
#ifndef HEAPSWEEP_COMPARE_EXPORT_GNUPLOT_H
#define HEAPSWEEP_COMPARE_EXPORT_GNUPLOT_H

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// A gnuplot single-quoted string, in which only the quote itself needs doubling: gnuplot
// expands neither backquotes, macros nor backslashes there. A line end cannot be carried (it
// would end the command), so each control character becomes '?': paths that hold one are
// refused before a script is made (see has_control_character), and names are checked on the
// command line.
std::string gnuplot_quoted(const std::string& text);

// `path` as gnuplot takes it for a file and nothing else: a relative path gets "./" in front
// unless it has one. To gnuplot a file name (a script's on its command line too) that starts
// with '<' is a command whose output it reads, one that starts with '|' a command it writes to,
// a leading '~' is the home folder, and '-' and '+' are inline data and a pseudo-file; an
// absolute path or one that starts with "./" is none of them.
std::filesystem::path gnuplot_file_name(const std::filesystem::path& path);

// Whether `text` holds a byte below 0x20 or 0x7f, which no gnuplot string can carry.
bool has_control_character(const std::string& text);

// "set xtics (...)" with a tic at every power of two from 1 B to 2 GiB, labelled at every other
// one (1 B, 4 B, ..., 1 GiB).
std::string size_tics();

// The colour of the `index`-th heap, quoted for gnuplot; the same heap has the same colour in
// every chart of a comparison, and no two heaps share one.
std::string heap_colour(std::size_t index);

// The point type of the `index`-th heap: a second mark apart from the colour, for readers who
// cannot tell the colours apart.
int heap_point_type(std::size_t index);

// Which gnuplot draws, and how long it may take.
struct GnuplotRun {
  std::string gnuplot = "/usr/bin/gnuplot";
  int timeout_seconds = 600;
};

// Writes NAME.dat with `data` and NAME.gp with the script that `script(data, svg, png)` makes
// for the final NAME.svg and NAME.png into `dir`, and runs gnuplot on a hidden copy that draws
// temporaries, which are published like every other result file once they are whole. gnuplot
// runs with its default settings (-d), reading neither the system's gnuplotrc nor the user's
// ~/.gnuplot. Returns what went wrong, or "".
std::string draw_with_gnuplot(
    const GnuplotRun& run, const std::filesystem::path& dir, const std::string& name,
    const std::string& data,
    const std::function<std::string(const std::string&, const std::string&, const std::string&)>&
        script);

#endif
