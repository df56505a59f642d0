/*
 * Prepares the environment for a run of the program and checks the parsed report of its output.
 * The checks use EXPECT, so a test goes on after a mismatch and shows the later ones too.
 */
#include "tests/program/program_test_support.h"

#include <gtest/gtest.h>

std::vector<std::string> base_environment(const std::string& extra_sanitizer_options) {
  if (!SANITIZED) {
    return {};
  }
  return {"ASAN_OPTIONS=allocator_may_return_null=1:verify_asan_link_order=0" +
          extra_sanitizer_options};
}

ProgramResult run_heapsweep(ProgramRun run) {
  const std::vector<std::string> base = base_environment();
  // `run` is a copy, so a caller that reuses its ProgramRun does not pile up these entries.
  run.environment.insert(run.environment.begin(), base.begin(), base.end());
  return run_program(HEAPSWEEP_PROGRAM, run);
}

std::uint64_t largest_completed_block(const ParsedReport& report) {
  return report.lines.empty() ? 0 : report.lines.back().block_size;
}

void expect_well_formed_doubling_sizes(const ParsedReport& report) {
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  EXPECT_EQ(report.unterminated, "") << "every line ends with CR LF";
  EXPECT_EQ(report.line_ends, LineEnds::CR_LF) << "every line ends with CR LF";
  for (std::size_t i = 0; i < report.lines.size(); ++i) {
    EXPECT_EQ(report.lines[i].block_size, std::uint64_t{1} << i) << "line " << i;
  }
  if (report.refused_block_size) {
    // After completed sizes 1, 2 and 4 the refused one must be 8; with no completed line it must
    // be 1.
    EXPECT_EQ(*report.refused_block_size, std::uint64_t{1} << report.lines.size());
  }
}
