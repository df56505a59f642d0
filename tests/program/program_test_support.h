#ifndef HEAPSWEEP_TESTS_PROGRAM_PROGRAM_TEST_SUPPORT_H
#define HEAPSWEEP_TESTS_PROGRAM_PROGRAM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/read/report_parser.h"
#include "tests/support/program_run.h"

inline constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// What the program's environment needs on top of the test's: a sanitized heap aborts on a
// refusal unless told to return null like the C library's, and it insists on being the first
// library loaded unless told otherwise. `extra_sanitizer_options` starts with ':'.
std::vector<std::string> base_environment(const std::string& extra_sanitizer_options = "");

// Names a case of a test over argument lists by how many arguments it passes.
inline std::string name_by_argument_count(
    const testing::TestParamInfo<std::vector<std::string>>& info) {
  return "WithArguments" + std::to_string(info.param.size());
}

// Runs the built heapsweep with `run`, the base environment added.
ProgramResult run_heapsweep(ProgramRun run);

// The largest block whose whole cycle completed; 0 when none did.
std::uint64_t largest_completed_block(const ParsedReport& report);

// Checks that the report fits its grammar, with every line ended, and that its sizes are 1, 2,
// 4, ... bytes in this order, the refused one (if any) right after the last completed one.
void expect_well_formed_doubling_sizes(const ParsedReport& report);

#endif
