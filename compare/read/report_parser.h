// Reads the report that heapsweep writes, strictly: every byte must fit its grammar, the sizes
// must double from 1 with no gap or repeat, and each throughput must be the one heapsweep's own
// arithmetic gives for its size and time.
#ifndef HEAPSWEEP_COMPARE_READ_REPORT_PARSER_H
#define HEAPSWEEP_COMPARE_READ_REPORT_PARSER_H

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

// heapsweep's line ends: CR LF, or LF alone when its stream could not be set up (its C
// library's own standard output then carries the report).
enum class LineEnds { CR_LF, LF };

struct ParsedReport {
  LineEnds line_ends = LineEnds::CR_LF;             // as the first line end has it
  std::vector<ReportLine> lines;                    // the completed cycles, in order
  std::optional<std::uint64_t> refused_block_size;  // the size the heap refused, if any
  std::optional<std::string> refusal;  // the refusal line's text, without its line ends
  std::string unterminated;            // bytes after the last line end: a report cut short
  // The first line that does not fit, quoted and escaped; reading stops there, so this holds
  // one problem at most.
  std::vector<std::string> problems;
};

// The largest block size a report can list: the sweep ends after it.
inline constexpr std::uint64_t LARGEST_BLOCK_SIZE = std::uint64_t{1} << 31;

// Reads a whole report, whose lines all end with CR LF or all with LF.
ParsedReport parse_report(const std::string& bytes);

// What a report of a run that ended well lacks, or "": it must end with the line of
// LARGEST_BLOCK_SIZE or with a refusal, and with a line end.
std::string missing_end(const ParsedReport& report);

#endif
