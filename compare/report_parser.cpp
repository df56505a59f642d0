/*
 * Splits a report at each CR LF and sorts the pieces into measured lines, one refusal and quoted
 * problems. parse_report carries the state from line to line, while parse_line and
 * right_aligned_number judge a single line or column. Reading goes on after a bad line, so a
 * caller has to look at problems and unterminated before relying on the figures.
 */
#include "compare/report_parser.h"

#include <string_view>

namespace {

constexpr std::string_view REFUSAL_START = "malloc(): #";

// A field of at least `width` characters: spaces, then digits, then `suffix`.
std::optional<std::uint64_t> right_aligned_number(std::string_view field, std::size_t width,
                                                  std::string_view suffix = "") {
  // The width includes the suffix: "   15.00" with width 8 and suffix ".00" gives 15.
  if (field.size() < width || field.size() < suffix.size() ||
      field.substr(field.size() - suffix.size()) != suffix) {
    return std::nullopt;
  }
  field.remove_suffix(suffix.size());
  const std::size_t digits_at = field.find_first_not_of(' ');
  // A blank field is no number, and 19 digits is the most that cannot overflow 64 bits whatever
  // the digits are.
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
  // Two leading spaces leave at most ten digits for the size.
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
  // This column runs to the end of the text, so anything after "MB/sec" fails the line.
  line.megabytes_per_second = right_aligned_number(throughput, 8 + MEGABYTES.size(), MEGABYTES);
  return line.ticks && line.megabytes_per_second;
}

}  // namespace

ParsedReport parse_report(const std::string& bytes) {
  ParsedReport report;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      report.unterminated = bytes.substr(at);
      break;
    }
    const std::string text = bytes.substr(at, end - at);
    at = end + 2;
    ReportLine line;
    // Tested first, because even a well-formed line or a second refusal is a problem once one was
    // seen.
    if (report.refusal) {
      report.problems.push_back("after the refusal line: \"" + text + "\"");
    } else if (text.find_first_of("\r\n") != std::string::npos) {
      report.problems.push_back("stray CR or LF in: \"" + text + "\"");
    } else if (text.rfind(REFUSAL_START, 0) == 0) {
      report.refusal = text;
      // The refusal line follows the still open size column of the refused size, which
      // reads like a line with the size column alone.
      if (report.lines.empty() || report.lines.back().ticks) {
        report.problems.push_back("refusal line without its size column: \"" + text + "\"");
      } else {
        report.refused_block_size = report.lines.back().block_size;
        // Removed so that the refused size does not count as a completed cycle.
        report.lines.pop_back();
      }
    } else if (parse_line(text, line)) {
      report.lines.push_back(line);
    } else {
      report.problems.push_back("not a report line: \"" + text + "\"");
    }
  }
  return report;
}
