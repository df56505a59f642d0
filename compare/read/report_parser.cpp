#include "compare/read/report_parser.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "compare/read/excerpt.h"
#include "sweep/throughput.h"

namespace {

constexpr std::string_view REFUSAL_START = "malloc(): #";

// A field of at least `width` characters: spaces, then digits, then `suffix`.
std::optional<std::uint64_t> right_aligned_number(std::string_view field, std::size_t width,
                                                  std::string_view suffix = "") {
  if (field.size() < width || field.size() < suffix.size() ||
      field.substr(field.size() - suffix.size()) != suffix) {
    return std::nullopt;
  }
  field.remove_suffix(suffix.size());
  const std::size_t digits_at = field.find_first_not_of(' ');
  if (digits_at == std::string_view::npos || field.size() - digits_at > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : field.substr(digits_at)) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// "%12u", then optionally "  %8.2f CLOCKS" and " %8.0f MB/sec".
bool parse_line(std::string_view text, ReportLine& line) {
  constexpr std::string_view CLOCKS = " CLOCKS ";
  constexpr std::string_view MEGABYTES = " MB/sec";
  if (text.size() < 12) {
    return false;
  }
  const auto size = right_aligned_number(text.substr(0, 12), 12);
  if (!size || text.substr(0, 2) != "  ") {
    return false;
  }
  line.block_size = *size;
  if (text.size() == 12) {
    return true;
  }
  const std::size_t clocks_at = text.find(CLOCKS);
  if (text.substr(12, 2) != "  " || clocks_at == std::string_view::npos) {
    return false;
  }
  line.ticks = right_aligned_number(text.substr(14, clocks_at - 14), 8, ".00");
  const std::string_view throughput = text.substr(clocks_at + CLOCKS.size());
  line.megabytes_per_second = right_aligned_number(throughput, 8 + MEGABYTES.size(), MEGABYTES);
  return line.ticks && line.megabytes_per_second;
}

// Whether heapsweep can have printed this time and throughput for this size: the time is a
// whole number of ticks that single precision holds exactly, and the throughput is what the
// program's own arithmetic makes of them.
bool consistent_timing(const ReportLine& line) {
  if (!line.ticks) {
    return true;
  }
  const std::uint64_t ticks = *line.ticks;
  if (ticks == 0 || ticks > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return false;
  }
  const float elapsed = elapsed_value(static_cast<std::int32_t>(ticks));
  if (static_cast<double>(elapsed) != static_cast<double>(ticks)) {
    return false;
  }
  const double expected = rounded_half_up(
      megabytes_per_second(bytes_per_tick(static_cast<std::uint32_t>(line.block_size), elapsed)));
  return expected == static_cast<double>(*line.megabytes_per_second);
}

// The size the next line must have: 1, 2, 4, ... up to LARGEST_BLOCK_SIZE.
std::uint64_t size_due(const ParsedReport& report) {
  return std::uint64_t{1} << report.lines.size();
}

// Reads one line into `report`; returns what is wrong with it, or "".
std::string read_line(const std::string& text, ParsedReport& report) {
  if (report.refusal) {
    return "after the refusal line: " + quoted_excerpt(text);
  }
  if (text.find_first_of("\r\n") != std::string::npos) {
    return "stray CR or LF in: " + quoted_excerpt(text);
  }
  if (text.rfind(REFUSAL_START, 0) == 0) {
    // The refusal line follows the still open size column of the refused size, which
    // reads like a line with the size column alone.
    if (report.lines.empty() || report.lines.back().ticks) {
      return "refusal line without its size column: " + quoted_excerpt(text);
    }
    report.refusal = text;
    report.refused_block_size = report.lines.back().block_size;
    report.lines.pop_back();
    return "";
  }
  ReportLine line;
  if (!parse_line(text, line)) {
    return "not a report line: " + quoted_excerpt(text);
  }
  if (report.lines.size() > 31) {
    return "a line after the one of 2147483648: " + quoted_excerpt(text);
  }
  if (line.block_size != size_due(report)) {
    return "size " + std::to_string(line.block_size) + " where " +
           std::to_string(size_due(report)) + " is due: " + quoted_excerpt(text);
  }
  if (!consistent_timing(line)) {
    return "the throughput does not follow from the size and the time: " + quoted_excerpt(text);
  }
  report.lines.push_back(line);
  return "";
}

}  // namespace

ParsedReport parse_report(const std::string& bytes) {
  ParsedReport report;
  // The first line end sets the report's: heapsweep writes CR LF, or LF alone through the C
  // library's stream when its own could not be set up. A line end of the other kind later is
  // then a stray CR or LF inside a line.
  const std::size_t first_end = bytes.find('\n');
  if (first_end != std::string::npos && (first_end == 0 || bytes[first_end - 1] != '\r')) {
    report.line_ends = LineEnds::LF;
  }
  const std::string line_end = report.line_ends == LineEnds::LF ? "\n" : "\r\n";
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find(line_end, at);
    if (end == std::string::npos) {
      // A rest with a line feed in it ends in a line end of the other kind: a stray one, where
      // a report cut short would end without any.
      if (bytes.find('\n', at) != std::string::npos) {
        report.problems.push_back("stray CR or LF in: " + quoted_excerpt(bytes.substr(at)));
      } else {
        report.unterminated = bytes.substr(at);
      }
      break;
    }
    const std::string text = bytes.substr(at, end - at);
    at = end + line_end.size();
    if (std::string problem = read_line(text, report); !problem.empty()) {
      report.problems.push_back(std::move(problem));
      break;
    }
  }
  return report;
}

std::string missing_end(const ParsedReport& report) {
  if (!report.unterminated.empty()) {
    return "unterminated last line: " + quoted_excerpt(report.unterminated);
  }
  if (report.refusal ||
      (!report.lines.empty() && report.lines.back().block_size == LARGEST_BLOCK_SIZE)) {
    return "";
  }
  if (report.lines.empty()) {
    return "the report is empty";
  }
  return "the report ends after the line of " + std::to_string(report.lines.back().block_size) +
         ", before the one of 2147483648 or a refusal";
}
