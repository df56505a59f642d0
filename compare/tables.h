// The comparison's tables: every run's lines, and the summary, as CSV and as text.
#ifndef HEAPSWEEP_COMPARE_TABLES_H
#define HEAPSWEEP_COMPARE_TABLES_H

#include <ostream>
#include <vector>

#include "compare/statistics.h"

// heap,run,block_size,ticks,mb_per_s,refused: one row per report line; ticks and MB/s are
// empty for a line with the size column alone and for the refused size.
void write_runs_csv(std::ostream& out, const std::vector<RunRecord>& runs);

// One row per heap and block size with the counts, and the median, minimum and maximum of
// the ticks and of the MB/s.
void write_summary_csv(std::ostream& out, const std::vector<SizeSummary>& summaries);

// The summary as a table for a terminal.
void write_summary_table(std::ostream& out, const std::vector<SizeSummary>& summaries);

#endif
