/*
 * Judges the report of a run that was to stop at a given block size. One part trims the report to
 * what counts up to that size; the other explains a run that ended early without a reason of its
 * own. Both work on the parsed report alone and leave it unchanged.
 */
#include "compare/run/capped_report.h"

#include <algorithm>

#include "compare/analysis/verdict_line.h"

ParsedReport cut_at(const ParsedReport& report, std::uint64_t up_to) {
  ParsedReport cut = report;
  cut.lines.erase(std::remove_if(cut.lines.begin(), cut.lines.end(),
                                 [&](const ReportLine& line) { return line.block_size > up_to; }),
                  cut.lines.end());
  // With `up_to` at 65536, a refusal at 131072 is dropped and one at 65536 stays. Size and text go
  // together, so neither is left without the other.
  if (cut.refused_block_size && *cut.refused_block_size > up_to) {
    cut.refused_block_size.reset();
    cut.refusal.reset();
  }
  return cut;
}

bool reached(const ParsedReport& report, std::uint64_t block_size) {
  return std::any_of(report.lines.begin(), report.lines.end(),
                     [&](const ReportLine& line) { return line.block_size == block_size; });
}

std::string ended_short_of(const ParsedReport& report, std::uint64_t up_to,
                           const std::string& failure) {
  // A refusal past `up_to` does not excuse a missing line.
  if (!failure.empty() || !report.problems.empty() || reached(report, up_to) ||
      (report.refused_block_size && *report.refused_block_size <= up_to)) {
    return "";
  }
  return "heapsweep ended with status 0 " +
         (report.lines.empty() ? std::string("before its first line")
                               : "after the line of " + size_name(report.lines.back().block_size)) +
         ", short of " + size_name(up_to) + " and with no refusal";
}
