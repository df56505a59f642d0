#ifndef HEAPSWEEP_TESTS_PROGRAM_REPORT_PARSER_H
#define HEAPSWEEP_TESTS_PROGRAM_REPORT_PARSER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One line of a report as the program wrote it, split into its columns.
struct ReportLine {
  std::uint64_t block_size = 0;
  std::optional<std::uint64_t> ticks;  // empty for a line with the size column alone
  std::optional<std::uint64_t> megabytes_per_second;
};

struct ParsedReport {
  std::vector<ReportLine> lines;
  std::optional<std::string> refusal;  // the refusal line's text, without its line ends
  std::vector<std::string> problems;   // every byte that does not fit the report's grammar
};

// Reads a whole report with CR LF line ends.
ParsedReport parse_report(const std::string& bytes);

#endif
