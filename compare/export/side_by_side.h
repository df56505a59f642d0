// The table people read: one row per block size, columns of the time per cycle and of MB/s per
// heap (cycle_time.h says from which clock), and for every
// heap but the baseline its speed relative to the baseline with the verdict's mark, both from
// the same mean times, so that a ratio is the quotient of its row's MB/s. The smallest sizes,
// at which no heap's time is pinned down yet, fold into a row that says so in the verdict's
// words.
#ifndef HEAPSWEEP_COMPARE_EXPORT_SIDE_BY_SIDE_H
#define HEAPSWEEP_COMPARE_EXPORT_SIDE_BY_SIDE_H

#include <string>
#include <vector>

#include "compare/analysis/analyse.h"

struct TableRow {
  std::string size;                // "4 MiB", or "1 B - 2 MiB" for the folded row
  std::vector<std::string> cells;  // as many as the header; empty for the folded row
  std::string note;                // the folded row's text
};

struct Table {
  std::vector<std::string>
      header;  // "block size", then per heap "NAME time", "NAME MB/s", "vs BASE"
  std::vector<TableRow> rows;
  std::string legend;
};

// The verdict's mark: "+" faster, "-" slower, "=" no clear difference, "~" too coarse,
// "?" too few runs, "x" refused (by the heap or by the baseline: the verdict line says which).
char mark_of(Verdict verdict);

Table side_by_side(const Analysis& analysis);

// The table aligned in columns for a terminal, and as a Markdown table.
std::string table_text(const Table& table);
std::string table_markdown(const Table& table);

#endif
