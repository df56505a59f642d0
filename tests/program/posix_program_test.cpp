// The built heapsweep on POSIX systems, where a test can bound its address space, freeze its
// clock, break its output and read its peak memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/program/program_test_support.h"

namespace {

TEST(PosixProgram, WritesEveryByteOfEveryBlock) {
  const ProgramResult run = run_heapsweep({});
  const std::uint64_t largest = largest_completed_block(parse_report(run.standard_output));
  ASSERT_GE(largest, GIB) << "this test needs a heap that grants at least 1 GiB";
  // A fill that the compiler dropped, or fused with the allocation into calloc, leaves fresh
  // pages untouched, and the program's peak memory stays at a few megabytes.
  EXPECT_GE(run.peak_resident_bytes, largest);
}

// libfaketime holds the wall clock still, so every cycle takes no time and the whole report is
// known byte for byte.
const char FROZEN_CLOCK_REPORT[] =
    "           1\r\n           2\r\n           4\r\n           8\r\n"
    "          16\r\n          32\r\n          64\r\n         128\r\n"
    "         256\r\n         512\r\n        1024\r\n        2048\r\n"
    "        4096\r\n        8192\r\n       16384\r\n       32768\r\n"
    "       65536\r\n      131072\r\n      262144\r\n      524288\r\n"
    "     1048576\r\n     2097152\r\n     4194304\r\n     8388608\r\n"
    "    16777216\r\n    33554432\r\n    67108864\r\n   134217728\r\n"
    "   268435456\r\n   536870912\r\n  1073741824\r\n  2147483648\r\n";

const std::string OUT_OF_MEMORY =
    std::string("malloc(): #") + std::to_string(ENOMEM) + ". " + std::strerror(ENOMEM);

// The frozen-clock report of a heap that refuses `refused_size`: the lines before it, its
// size column, then the refusal line. A 32-bit process may be refused 2 GiB.
std::string frozen_clock_report_refusing(std::uint64_t refused_size) {
  const std::string full = FROZEN_CLOCK_REPORT;
  const std::string column = std::to_string(refused_size);
  const std::size_t column_end = full.find(column + "\r\n") + column.size() + 2;
  return full.substr(0, column_end) + OUT_OF_MEMORY + "\r\n";
}

class FrozenClock : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(FrozenClock, GivesTheSizeColumnsAloneWhateverTheArguments) {
  const std::string library = HEAPSWEEP_FAKETIME_LIBRARY;
  ASSERT_NE(library, "") << "libfaketime was not found when the build was configured";
  ProgramRun frozen;
  frozen.arguments = GetParam();
  frozen.environment = {"LD_PRELOAD=" + library, "FAKETIME=2026-01-01 12:00:00"};
  const ProgramResult run = run_heapsweep(frozen);
  EXPECT_EQ(run.exit_status, 0);
  if (sizeof(void*) == 4 && run.standard_output != FROZEN_CLOCK_REPORT) {
    EXPECT_EQ(run.standard_output, frozen_clock_report_refusing(std::uint64_t{1} << 31));
  } else {
    EXPECT_EQ(run.standard_output, FROZEN_CLOCK_REPORT);
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, FrozenClock,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--help"},
                                         std::vector<std::string>{"-n", "5", "two words", ""}),
                         name_by_argument_count);

TEST(PosixProgram, EndsWithTheRefusalLineWhenTheHeapRefuses) {
  ProgramRun run;
  std::uint64_t largest_possible = 0;
  if (SANITIZED) {
    // The sanitizer's shadow memory needs terabytes of address space, so its own heap limit
    // stands in for the kernel's.
    run.environment = base_environment(":max_allocation_size_mb=1");
    largest_possible = MIB;
  } else {
    run.address_space_bytes = 256 * MIB;
    largest_possible = 128 * MIB;
  }
  const ProgramResult result = run_program(HEAPSWEEP_PROGRAM, run);
  EXPECT_EQ(result.exit_status, 0);

  const ParsedReport report = parse_report(result.standard_output);
  expect_well_formed_doubling_sizes(report);
  ASSERT_TRUE(report.refused_block_size.has_value());
  EXPECT_LE(largest_completed_block(report), largest_possible);
  EXPECT_GE(*report.refused_block_size, SANITIZED ? 2 * MIB : 8 * MIB);
  EXPECT_EQ(report.refusal, OUT_OF_MEMORY);
}

const char* name_of(OutputTarget target) {
  switch (target) {
    case OutputTarget::FULL_DEVICE:
      return "FullDevice";
    case OutputTarget::CLOSED:
      return "ClosedStandardOutput";
    case OutputTarget::BROKEN_PIPE:
      return "PipeWithoutReader";
    case OutputTarget::CAPTURED:
      break;
  }
  return "Captured";
}

}  // namespace

void PrintTo(OutputTarget target, std::ostream* os) {
  *os << name_of(target);
}

namespace {

class FailingOutput : public testing::TestWithParam<OutputTarget> {};

TEST_P(FailingOutput, NeitherStopsTheSweepNorChangesTheExitStatus) {
  ProgramRun run;
  run.output = GetParam();
  const ProgramResult result = run_heapsweep(run);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  // Only a sweep that went on to the largest blocks touches this much memory.
  EXPECT_GE(result.peak_resident_bytes, GIB);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingOutput,
                         testing::Values(OutputTarget::FULL_DEVICE, OutputTarget::CLOSED,
                                         OutputTarget::BROKEN_PIPE),
                         [](const testing::TestParamInfo<OutputTarget>& info) {
                           return std::string(name_of(info.param));
                         });

}  // namespace
