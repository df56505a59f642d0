// The gate of --fail-if-slower on a command, run as a user runs it through the real
// heapsweep-compare: a fixture that makes a known number of mallocs, under a heap whose every
// malloc sleeps 2 ms and under glibc; --from of what that left; and glibc against itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"

namespace {

// 50 mallocs of 100 bytes: at 2 ms each, a run under the sleeping heap takes 100 ms more than
// under glibc, which makes the same command in about a millisecond.
const std::vector<std::string> FIFTY_MALLOCS = {
    "--workload", "fifty", "--", HEAPSWEEP_MALLOCS_FIXTURE, "malloc", "50"};

std::vector<std::string> gate_lines_of(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream text(errors);
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("heapsweep-compare: gate: ", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

class GateOnCommands : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-gate-commands-",
                             testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  [[nodiscard]] ProgramResult run_compare(std::vector<std::string> arguments) const {
    ProgramRun run;
    run.working_folder = dir_.string();
    run.arguments = std::move(arguments);
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  std::filesystem::path dir_;
};

// One line, naming the workload and its wall time; --from of the folder judges the same.
TEST_F(GateOnCommands, AHeapThatSleepsInEachMallocFailsTheGateAndItsRebuildAgain) {
  if (SANITIZED) {
    GTEST_SKIP() << "a heapsweep-compare built with AddressSanitizer keeps the sanitizer's heap";
  }
  const std::string out = (dir_ / "slow").string();
  const ProgramResult made = run_compare(joined(
      {"--heap", std::string("slow=") + HEAPSWEEP_SLEEPING_HEAP, "--heaps", "glibc,slow",
       "--baseline", "glibc", "--runs", "4", "--no-explain", "--fail-if-slower", "3", "--out", out},
      FIFTY_MALLOCS));
  ASSERT_EQ(made.exit_status, 4) << made.standard_error;
  const std::vector<std::string> lines = gate_lines_of(made.standard_error);
  ASSERT_EQ(lines.size(), 1U) << made.standard_error;
  EXPECT_EQ(lines.front().rfind("heapsweep-compare: gate: slow is slower than glibc by more than "
                                "3% on fifty: wall time ",
                                0),
            0U)
      << lines.front();
  EXPECT_NE(lines.front().find("x slower (95% CI "), std::string::npos) << lines.front();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out) / "INCOMPLETE"));

  const ProgramResult rebuilt =
      run_compare({"--from", out, "--out", (dir_ / "rebuilt").string(), "--fail-if-slower", "3"});
  EXPECT_EQ(rebuilt.exit_status, 4) << rebuilt.standard_error;
  EXPECT_EQ(gate_lines_of(rebuilt.standard_error), lines);
}

// The gate fails such a pair at most 2.5% of the time (one-sided, one workload); a second try
// with another seed keeps a test that fails only where both fail, one time in 1600 at most.
TEST_F(GateOnCommands, GlibcAgainstItselfUnderTwoNamesPasses) {
  ProgramResult result;
  for (const char* seed : {"1", "2"}) {
    std::filesystem::remove_all(dir_ / "same");
    result = run_compare(
        joined({"--heaps", "glibc", "--variant", "glibc2=glibc", "--runs", "4", "--no-explain",
                "--seed", seed, "--fail-if-slower", "3", "--out", (dir_ / "same").string()},
               FIFTY_MALLOCS));
    if (result.exit_status != 4) {
      break;
    }
  }
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  const std::vector<std::string> lines = gate_lines_of(result.standard_error);
  ASSERT_FALSE(lines.empty()) << result.standard_error;
  EXPECT_EQ(lines.back().rfind("heapsweep-compare: gate: passed: no heap is slower than glibc by "
                               "more than 3% on any workload judged (1 of 1 workloads judged",
                               0),
            0U)
      << lines.back();
}

}  // namespace
