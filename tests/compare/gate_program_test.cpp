// The gate of --fail-if-slower run as a user runs it. First a table over saved reports, one
// of them twice as slow from 4 MiB on (a variant of glibc whose fake program writes it), which
// gives the same verdicts every time: the statuses, the lines on standard error and the files
// left, and the statuses that win over the gate's. Then the real heapsweep under a heap made
// slower on purpose, under identical heaps, and --from of what they left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"

namespace {

// A run that the gate's fake program ends with: none, a failed run, or one the test interrupts.
enum class Trouble { NONE, FAILED_RUN, INTERRUPTED };

struct GateCase {
  const char* what;
  std::vector<std::string> arguments;
  int status;
  std::vector<std::string> messages = {};  // each on standard error
  std::vector<std::string> present = {};   // under the case's folder
  std::vector<std::string> absent = {};
  std::vector<FileText> lacks = {};
  Trouble trouble = Trouble::NONE;
  // Where set, the comparison is made first into {earlier} with these arguments (and the
  // case's trouble), and the case rebuilds it.
  std::vector<std::string> earlier = {};
};

void PrintTo(const GateCase& c, std::ostream* os) {
  *os << c.what;
}

// Ten runs of glibc and of "slower", whose fake reports take twice the ticks from 4 MiB on.
std::vector<std::string> slower_variant(std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--heaps",
                                        "glibc,slower",
                                        "--variant",
                                        "slower=glibc:HEAPSWEEP_FAKE_SLOWER=1",
                                        "--no-explain",
                                        "--program",
                                        "{fakes}/gate_reports.sh",
                                        "--out",
                                        "{out}"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::vector<std::string> from_earlier(std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--from", "{earlier}", "--out", "{out}"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

const std::string AT_4_MIB =
    "gate: slower is slower than glibc by more than 3% at 4 MiB: 2.0x slower (95% CI ";
const std::string AT_2_GIB =
    "gate: slower is slower than glibc by more than 3% at 2 GiB: 2.0x slower (95% CI ";

GateCase refused_margin(const char* value, const std::string& shown) {
  return {value,
          slower_variant({"--fail-if-slower", value}),
          2,
          {"--fail-if-slower takes a percentage above 0 and below 1000 (3 for 3% slower), not " +
           shown},
          {},
          {"out"}};
}

class GateProgram : public testing::TestWithParam<GateCase> {
 protected:
  void SetUp() override { dir_ = fresh_case_folder("heapsweep-gate-", GetParam().what); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  [[nodiscard]] std::string expand(std::string text) const {
    return expanded(std::move(text), {{"{out}", (dir_ / "out").string()},
                                      {"{earlier}", (dir_ / "earlier").string()},
                                      {"{dir}", dir_.string()},
                                      {"{fakes}", HEAPSWEEP_FAKES}});
  }

  [[nodiscard]] ProgramResult run_compare(const std::vector<std::string>& arguments,
                                          Trouble trouble) const {
    std::filesystem::remove(dir_ / "runs-started");
    ProgramRun run;
    run.working_folder = dir_.string();
    for (const std::string& argument : arguments) {
      run.arguments.push_back(expand(argument));
    }
    const std::string fixtures = HEAPSWEEP_FIXTURES;
    run.environment = {
        "HEAPSWEEP_FAKE_STATE=" + dir_.string(),
        "HEAPSWEEP_FAKE_REPORT=" + fixtures + "/full_report.txt",
        "HEAPSWEEP_FAKE_SLOWER_REPORT=" + fixtures + "/gate/slower_report.txt",
        // The 15th of 20 runs: every heap has had 7 runs at least, enough for a verdict.
        std::string("HEAPSWEEP_FAKE_FAIL_AT=") + (trouble == Trouble::FAILED_RUN ? "15" : "0"),
        std::string("HEAPSWEEP_FAKE_BLOCK_AT=") + (trouble == Trouble::INTERRUPTED ? "15" : "0")};
    const std::filesystem::path fifo = dir_ / "running";
    if (trouble == Trouble::INTERRUPTED) {
      std::filesystem::remove(fifo);
      EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      run.while_running = [fifo](int companion) {
        std::ifstream running(fifo);  // blocks until the fake opens it
        kill(companion, SIGTERM);
      };
    }
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  std::filesystem::path dir_;
};

TEST_P(GateProgram, EndsWithItsStatusLinesAndFiles) {
  const GateCase& c = GetParam();
  const Trouble trouble = c.earlier.empty() ? c.trouble : Trouble::NONE;
  if (!c.earlier.empty()) {
    const ProgramResult made = run_compare(c.earlier, c.trouble);
    ASSERT_TRUE(made.exit_status == 0 || made.exit_status == 1 || made.exit_status == 4)
        << made.standard_error;
    std::filesystem::rename(dir_ / "out", dir_ / "earlier");
  }
  const ProgramResult result = run_compare(c.arguments, trouble);
  expect_end(result, {c.status, c.messages, c.present, c.absent, {}, c.lacks}, dir_,
             [this](const std::string& text) { return expand(text); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GateProgram,
    testing::Values(
        GateCase{"a heap twice as slow from 4 MiB on",
                 slower_variant({"--fail-if-slower", "3"}),
                 4,
                 {AT_4_MIB, AT_2_GIB, "results in"},
                 {"out/results.json", "out/summary.md", "out/report.html"},
                 {"out/INCOMPLETE"},
                 {{"", "gate: passed"}, {"", "at 2 MiB"}}},
        GateCase{"a margin that the slowdown lies within",
                 slower_variant({"--fail-if-slower=150"}),
                 0,
                 {"gate: passed: no heap is slower than glibc by more than 150% at any size "
                  "judged (13 of 32 sizes judged over the heaps)"},
                 {"out/results.json"}},
        GateCase{"no gate: today's status",
                 slower_variant({}),
                 0,
                 {"results in"},
                 {"out/results.json"},
                 {},
                 {{"", "gate:"}}},
        GateCase{"a failed run wins over the gate, which still says what it found",
                 slower_variant({"--fail-if-slower", "3"}),
                 1,
                 {"1 run(s) failed", AT_4_MIB},
                 {"out/INCOMPLETE", "out/results.json"},
                 {},
                 {},
                 Trouble::FAILED_RUN},
        GateCase{"an interruption wins over the gate, which judges nothing",
                 slower_variant({"--fail-if-slower", "3"}),
                 128 + SIGTERM,
                 {"interrupted by SIGTERM"},
                 {"out/INCOMPLETE"},
                 {},
                 {{"", "gate:"}},
                 Trouble::INTERRUPTED},
        GateCase{"too few runs to judge any size: the gate cannot pass",
                 slower_variant({"--fail-if-slower", "3", "--runs", "2"}),
                 1,
                 {"gate: slower was judged against glibc at no size (too few runs): the gate "
                  "cannot pass it"},
                 {"out/results.json"},
                 {"out/INCOMPLETE"}},
        GateCase{"no heap but the baseline: the gate cannot pass",
                 {"--heaps", "glibc", "--no-explain", "--program", "{fakes}/gate_reports.sh",
                  "--out", "{out}", "--fail-if-slower", "3"},
                 1,
                 {"gate: no heap but the baseline glibc to judge: the gate cannot pass"},
                 {"out/results.json"}},
        GateCase{"--from of a slower comparison: the gate judges the rebuilt verdicts",
                 from_earlier({"--fail-if-slower", "3"}),
                 4,
                 {AT_4_MIB, AT_2_GIB, "results of {earlier} rebuilt in {out}"},
                 {"out/results.json"},
                 {"out/INCOMPLETE"},
                 {},
                 Trouble::NONE,
                 slower_variant({})},
        GateCase{"--from without the gate: today's status",
                 from_earlier({}),
                 0,
                 {"rebuilt in"},
                 {"out/results.json"},
                 {},
                 {{"", "gate:"}},
                 Trouble::NONE,
                 slower_variant({"--fail-if-slower", "3"})},
        GateCase{"--from of an incomplete comparison: 3 wins over the gate",
                 from_earlier({"--fail-if-slower", "3"}),
                 3,
                 {AT_4_MIB, "marked incomplete as the comparison was"},
                 {"out/INCOMPLETE"},
                 {},
                 {},
                 Trouble::FAILED_RUN,
                 slower_variant({})},
        GateCase{"--from with a margin that is no number",
                 from_earlier({"--fail-if-slower", "fast"}),
                 2,
                 {"--fail-if-slower takes a percentage above 0 and below 1000"},
                 {"earlier/results.json"},
                 {"out"},
                 {},
                 Trouble::NONE,
                 slower_variant({})},
        GateCase{"no margin after the option",
                 {"--heaps", "glibc", "--out", "{out}", "--fail-if-slower"},
                 2,
                 {"--fail-if-slower needs a value"},
                 {},
                 {"out"}},
        refused_margin("0", "\"0\""), refused_margin("-3", "\"-3\""),
        refused_margin("1000", "\"1000\""), refused_margin("3%", "\"3%\""),
        refused_margin("nan", "\"nan\""), refused_margin("inf", "\"inf\""),
        refused_margin("0x3", "\"0x3\""), refused_margin(" 3", "\" 3\""),
        refused_margin("", "\"\"")),
    [](const testing::TestParamInfo<GateCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
      }
      return std::to_string(info.index) + "_" + name.substr(0, 40);
    });

// The lines of standard error that the gate said, in order.
std::vector<std::string> gate_lines_of(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream text(errors);
  for (std::string line; std::getline(text, line);) {
    if (line.find("heapsweep-compare: gate: ") == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

class GateRealHeaps : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-gate-real-",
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

// Each malloc of the heap sleeps 2 ms: every size of the sweep is called slower by far more
// than 3%, each with its line, and --from of its folder finds the same.
TEST_F(GateRealHeaps, AHeapMadeSlowerOnPurposeFailsTheGateAndItsRebuildAgain) {
  if (SANITIZED) {
    GTEST_SKIP() << "a heapsweep built with AddressSanitizer keeps the sanitizer's heap";
  }
  const std::string out = (dir_ / "slow").string();
  const std::string slow_heap = std::string("slow=") + HEAPSWEEP_SLEEPING_HEAP;
  const ProgramResult made = run_compare({"--heap", slow_heap, "--heaps", "glibc,slow",
                                          "--baseline", "glibc", "--fail-if-slower", "3", "--up-to",
                                          "1MiB", "--program", HEAPSWEEP_PROGRAM, "--out", out});
  ASSERT_EQ(made.exit_status, 4) << made.standard_error;
  const std::vector<std::string> lines = gate_lines_of(made.standard_error);
  // A line for each size where the slowness is called: nearly all of the 21 from 1 B to 1 MiB,
  // since every cycle takes 2 ms more; a size whose runs a loaded machine spread too wide may
  // be left out of the count, but never a line that names another heap.
  std::size_t findings = 0;
  for (const std::string& line : lines) {
    if (line.rfind("heapsweep-compare: gate: not counted: ", 0) == 0) {
      continue;
    }
    ++findings;
    EXPECT_EQ(
        line.rfind("heapsweep-compare: gate: slow is slower than glibc by more than 3% at ", 0), 0U)
        << line;
  }
  EXPECT_GE(findings, 15U) << made.standard_error;
  EXPECT_LE(findings, 21U) << made.standard_error;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out) / "INCOMPLETE"));

  const ProgramResult rebuilt =
      run_compare({"--from", out, "--out", (dir_ / "rebuilt").string(), "--fail-if-slower", "3"});
  EXPECT_EQ(rebuilt.exit_status, 4) << rebuilt.standard_error;
  EXPECT_EQ(gate_lines_of(rebuilt.standard_error), lines);
}

// The same heap twice passes. The gate fails such a pair at most 2.5% of the time, by its
// family's level (FAMILY_LEVEL, one-sided); a second try with another seed keeps a test that
// fails only where both fail, one time in 1600 at the most.
TEST_F(GateRealHeaps, TheSameHeapTwicePasses) {
  ProgramResult result;
  for (const char* seed : {"1", "2"}) {
    std::filesystem::remove_all(dir_ / "same");
    result = run_compare({"--heaps", "glibc", "--variant", "glibc2=glibc", "--fail-if-slower", "3",
                          "--up-to", "1MiB", "--no-explain", "--seed", seed, "--program",
                          HEAPSWEEP_PROGRAM, "--out", (dir_ / "same").string()});
    if (result.exit_status != 4) {
      break;
    }
  }
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  const std::vector<std::string> lines = gate_lines_of(result.standard_error);
  ASSERT_FALSE(lines.empty()) << result.standard_error;
  EXPECT_EQ(lines.back().rfind("heapsweep-compare: gate: passed: no heap is slower than glibc by "
                               "more than 3% at any size judged (",
                               0),
            0U);
}

// The gate on a command: its wall time judged, as the sweep's sizes are.
// 50 mallocs of 100 bytes: at 2 ms each, a run under the sleeping heap takes 100 ms more than
// under glibc, which makes the same command in about a millisecond.
const std::vector<std::string> FIFTY_MALLOCS = {
    "--workload", "fifty", "--", HEAPSWEEP_MALLOCS_FIXTURE, "malloc", "50"};

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// One line, naming the workload and its wall time; --from of the folder judges the same.
TEST_F(GateRealHeaps, OnACommandAHeapThatSleepsInEachMallocFailsTheGateAndItsRebuildAgain) {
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
TEST_F(GateRealHeaps, OnACommandGlibcAgainstItselfUnderTwoNamesPasses) {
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
