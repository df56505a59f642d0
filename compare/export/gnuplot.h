// What the charts' gnuplot scripts share: quoting, the block-size axis, the heaps' colours.
#ifndef HEAPSWEEP_COMPARE_EXPORT_GNUPLOT_H
#define HEAPSWEEP_COMPARE_EXPORT_GNUPLOT_H

#include <cstddef>
#include <string>

// A gnuplot single-quoted string, in which only the quote itself needs doubling.
std::string gnuplot_quoted(const std::string& text);

// "set xtics (...)" with a label at every power of two from 1 B to 2 GiB.
std::string size_tics();

// The colour of the `index`-th heap, quoted for gnuplot; the same heap has the same colour in
// every chart of a comparison.
std::string heap_colour(std::size_t index);

#endif
