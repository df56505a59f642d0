// The built heapsweep, run as a user runs it, on every platform: the shape and bytes of its
// report and its exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/program/program_test_support.h"

namespace {

class Program : public testing::TestWithParam<std::vector<std::string>> {
 protected:
  // One run per set of arguments, shared by the tests that only read it.
  static const ProgramResult& run_with(const std::vector<std::string>& arguments) {
    static std::vector<std::pair<std::vector<std::string>, ProgramResult>> runs;
    for (const auto& [done_arguments, result] : runs) {
      if (done_arguments == arguments) {
        return result;
      }
    }
    ProgramRun run;
    run.arguments = arguments;
    runs.emplace_back(arguments, run_heapsweep(run));
    return runs.back().second;
  }
};

TEST_P(Program, WritesAWellFormedReportWithCrLfLineEndsAndExitsZero) {
  const ProgramResult& run = run_with(GetParam());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_error, "");
  const ParsedReport report = parse_report(run.standard_output);
  expect_well_formed_doubling_sizes(report);
  if (!report.refusal) {
    EXPECT_EQ(report.lines.size(), 32U) << "the sweep ends after 2^31 bytes";
  }
}

TEST_P(Program, ReportsAThroughputThatMatchesItsSizeAndTime) {
  const ParsedReport report = parse_report(run_with(GetParam()).standard_output);
  for (const ReportLine& line : report.lines) {
    if (!line.ticks) {
      continue;
    }
    const double exact =
        static_cast<double>(line.block_size) * 1000.0 / static_cast<double>(*line.ticks) / MIB;
    EXPECT_LE(std::fabs(static_cast<double>(*line.megabytes_per_second) - exact),
              0.5 + exact * 1e-6)
        << line.block_size << " bytes in " << *line.ticks << " ticks";
  }
}

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows process has 2 GiB of user address space, and the heap needs a little more
// than the block in one piece.
TEST_P(Program, EndsWithTheRefusalLineBy2GiBInA32BitWindowsProcess) {
  const ParsedReport report = parse_report(run_with(GetParam()).standard_output);
  ASSERT_TRUE(report.refused_block_size.has_value());
  EXPECT_LE(*report.refused_block_size, std::uint64_t{1} << 31);
  // The number and the text are the C runtime's own.
  const std::string& refusal = *report.refusal;
  const std::size_t dot = refusal.find(". ");
  ASSERT_NE(dot, std::string::npos) << refusal;
  const std::string number = refusal.substr(11, dot - 11);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("-0123456789"), std::string::npos) << refusal;
  EXPECT_GT(refusal.size(), dot + 2) << "the error number's text is missing";
}
#endif

INSTANTIATE_TEST_SUITE_P(Arguments, Program,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--help", "-n", "5", "x y"}),
                         name_by_argument_count);

}  // namespace
