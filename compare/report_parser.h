// Reads the report that heapsweep writes, strictly: every byte must fit its grammar.
#ifndef HEAPSWEEP_COMPARE_REPORT_PARSER_H
#define HEAPSWEEP_COMPARE_REPORT_PARSER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A completed cycle's line, split into its columns.
struct ReportLine {
  std::uint64_t block_size = 0;
  std::optional<std::uint64_t> ticks;  // empty for a line with the size column alone
  std::optional<std::uint64_t> megabytes_per_second;
};

struct ParsedReport {
  std::vector<ReportLine> lines;                    // the completed cycles, in order
  std::optional<std::uint64_t> refused_block_size;  // the size the heap refused, if any
  std::optional<std::string> refusal;  // the refusal line's text, without its line ends
  std::string unterminated;            // bytes after the last line end: a report cut short
  std::vector<std::string> problems;   // every line that does not fit the grammar, quoted
};

// Reads a whole report with CR LF line ends.
ParsedReport parse_report(const std::string& bytes);

#endif
