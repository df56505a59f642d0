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
  run.environment.insert(run.environment.begin(), base.begin(), base.end());
  return run_program(HEAPSWEEP_PROGRAM, run);
}

std::uint64_t largest_completed_block(const ParsedReport& report) {
  const std::size_t completed = report.lines.size() - (report.refusal ? 1 : 0);
  return completed == 0 ? 0 : report.lines[completed - 1].block_size;
}

void expect_doubling_sizes_from_one(const ParsedReport& report) {
  for (std::size_t i = 0; i < report.lines.size(); ++i) {
    EXPECT_EQ(report.lines[i].block_size, std::uint64_t{1} << i) << "line " << i;
  }
}
