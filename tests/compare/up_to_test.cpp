// --up-to and --precision run as a user runs them, over the real heapsweep and real heaps: runs
// that the probe ends right after a size, every file cut there, a capped report that is the
// uncapped one's first lines, a heap that reserves a large arena capped as any other, and rounds
// that go on until the time is up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "compare/read/report_parser.h"
#include "tests/support/program_run.h"

namespace {

using nlohmann::json;

std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The block sizes of a csv's rows (the third column of runs.csv, the second of summary.csv),
// and whether any row is a refusal.
std::vector<std::uint64_t> sizes_in_column(const std::string& csv, int column) {
  std::vector<std::uint64_t> sizes;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i <= column; ++i) {
      std::getline(fields, field, ',');
    }
    sizes.push_back(std::stoull(field));
  }
  return sizes;
}

class CompareUpTo : public testing::Test {
 protected:
  void SetUp() override {
    out_ = std::filesystem::temp_directory_path() /
           ("heapsweep-up-to-test-" + std::to_string(getpid()) + "-" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(out_);
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  [[nodiscard]] ProgramResult run_compare(std::vector<std::string> arguments) const {
    ProgramRun run;
    arguments.insert(arguments.end(), {"--program", HEAPSWEEP_PROGRAM, "--out", out_.string()});
    run.arguments = std::move(arguments);
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  std::filesystem::path out_;
};

// Large enough for a cycle of a few ticks, which the chart needs.
constexpr std::uint64_t UP_TO = std::uint64_t{4} << 20;

TEST_F(CompareUpTo, CutsEveryFileAtTheSize) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  const ProgramResult result =
      run_compare({"--up-to", "4MiB", "--runs", "4", "--heaps", "glibc,jemalloc"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error.find("address-space limit"), std::string::npos)
      << result.standard_error;
  for (const std::string heap : {"glibc", "jemalloc"}) {
    // The report as heapsweep wrote it ends with the probe's refusal of the next block.
    const ParsedReport raw = parse_report(contents_of(out_ / "reports" / (heap + "-1.txt")));
    ASSERT_TRUE(raw.problems.empty());
    ASSERT_TRUE(raw.refused_block_size) << heap;
    EXPECT_EQ(*raw.refused_block_size, 2 * UP_TO);
    EXPECT_EQ(raw.refusal, "malloc(): #125. Operation canceled");
  }
  const std::vector<std::uint64_t> expected_sizes = [] {
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t size = 1; size <= UP_TO; size *= 2) {
      sizes.push_back(size);
    }
    return sizes;
  }();
  // No file shows a size beyond 4 MiB, nor the limit's refusal as the heap's.
  const std::string runs_csv = contents_of(out_ / "runs.csv");
  EXPECT_EQ(runs_csv.find(",1\n"), std::string::npos) << "no refusal row:\n" << runs_csv;
  const std::vector<std::uint64_t> run_sizes = sizes_in_column(runs_csv, 2);
  EXPECT_EQ(run_sizes.size(), std::size_t{8} * expected_sizes.size()) << "2 heaps, 4 runs";
  EXPECT_EQ(*std::max_element(run_sizes.begin(), run_sizes.end()), UP_TO);
  const std::vector<std::uint64_t> summary_sizes =
      sizes_in_column(contents_of(out_ / "summary.csv"), 1);
  EXPECT_EQ(summary_sizes.size(), 2 * expected_sizes.size());
  // No row of the table and no verdict line names a refusal; the legend explains the mark.
  std::istringstream lines(result.standard_output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.rfind("  x refused", 0) != 0) {
      EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    }
  }

  const json results = json::parse(contents_of(out_ / "results.json"));
  EXPECT_EQ(results["rounds"]["up_to"], UP_TO);
  EXPECT_FALSE(results["rounds"].contains("address_limits"));
  for (const json& run : results["runs"]) {
    EXPECT_EQ(run["lines"].back()["block_size"], UP_TO);
    EXPECT_EQ(run["refused_block_size"], nullptr);
    // Proven by the program's own readings, every line: each has its un-rounded cycle.
    ASSERT_EQ(run["cycle_ns"].size(), 23U);
    for (const json& cycle : run["cycle_ns"]) {
      EXPECT_TRUE(cycle.is_number()) << run["cycle_ns"];
    }
  }
  for (const json& verdict : results["verdicts"]) {
    EXPECT_EQ(verdict["sizes"].back()["block_size"], UP_TO);
  }

  // The folder read again with --from cuts the reports where the runs stopped, as the comparison
  // did.
  const std::filesystem::path again = out_.string() + "-again";
  std::filesystem::remove_all(again);
  ProgramRun rebuild;
  rebuild.arguments = {"--from", out_.string(), "--out", again.string()};
  const ProgramResult rebuilt = run_program(HEAPSWEEP_COMPARE, rebuild);
  EXPECT_EQ(rebuilt.exit_status, 0) << rebuilt.standard_error;
  EXPECT_EQ(contents_of(again / "runs.csv"), runs_csv);
  std::filesystem::remove_all(again);
}

// A capped run's report is the uncapped report's first lines, and the proof holds for each of
// them alike: the probe ends the sweep without changing a line before it.
TEST_F(CompareUpTo, GivesTheUncappedReportsFirstLinesProvenAlike) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  const std::filesystem::path uncapped_out = out_.string() + "-uncapped";
  std::filesystem::remove_all(uncapped_out);
  ProgramRun uncapped;
  uncapped.arguments = {"--heaps",
                        "glibc",
                        "--runs",
                        "1",
                        "--no-explain",
                        "--program",
                        HEAPSWEEP_PROGRAM,
                        "--out",
                        uncapped_out.string()};
  const ProgramResult whole = run_program(HEAPSWEEP_COMPARE, uncapped);
  ASSERT_EQ(whole.exit_status, 0) << whole.standard_error;
  const ProgramResult capped =
      run_compare({"--heaps", "glibc", "--runs", "1", "--no-explain", "--up-to", "64KiB"});
  ASSERT_EQ(capped.exit_status, 0) << capped.standard_error;

  const std::string whole_bytes = contents_of(uncapped_out / "reports" / "glibc-1.txt");
  const std::string capped_bytes = contents_of(out_ / "reports" / "glibc-1.txt");
  const ParsedReport whole_report = parse_report(whole_bytes);
  const ParsedReport capped_report = parse_report(capped_bytes);
  ASSERT_TRUE(whole_report.problems.empty());
  ASSERT_TRUE(capped_report.problems.empty());
  ASSERT_EQ(capped_report.lines.size(), 17U) << "1 B to 64 KiB";
  ASSERT_GT(whole_report.lines.size(), 17U);
  // Line by line the same shape: the size, and a time where the cycle took a tick or more (the
  // ticks themselves are each run's own).
  std::size_t at = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    EXPECT_EQ(capped_report.lines[i].block_size, whole_report.lines[i].block_size);
    at = capped_bytes.find("\r\n", at) + 2;
  }
  EXPECT_EQ(capped_bytes.substr(at), "      131072\r\nmalloc(): #125. Operation canceled\r\n")
      << "then the next size's column and the probe's refusal";
  EXPECT_EQ(capped_bytes.substr(0, 12), whole_bytes.substr(0, 12));

  const json whole_json = json::parse(contents_of(uncapped_out / "results.json"));
  const json capped_json = json::parse(contents_of(out_ / "results.json"));
  const json& whole_cycles = whole_json["runs"][0]["cycle_ns"];
  const json& capped_cycles = capped_json["runs"][0]["cycle_ns"];
  ASSERT_EQ(capped_cycles.size(), 17U);
  for (std::size_t i = 0; i < 17; ++i) {
    EXPECT_EQ(capped_cycles[i].is_number(), whole_cycles[i].is_number()) << i;
    EXPECT_TRUE(capped_cycles[i].is_number()) << i;
  }
  std::filesystem::remove_all(uncapped_out);
}

// A heap that reserves a large arena when it loads could be stopped after no size by an
// address-space limit, so its runs went the whole sweep; the probe ends them as any other's.
TEST_F(CompareUpTo, EndsTheRunsOfAHeapWithALargeArenaAsAnyOther) {
  if (SANITIZED || sizeof(void*) < 8) {
    GTEST_SKIP() << "the fake heap's arena needs a 64-bit address space";
  }
  const ProgramResult result =
      run_compare({"--up-to", "1MiB", "--runs", "1", "--heaps", "glibc,arena", "--heap",
                   std::string("arena=") + HEAPSWEEP_BIG_ARENA_HEAP});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const ParsedReport raw = parse_report(contents_of(out_ / "reports" / "arena-1.txt"));
  ASSERT_TRUE(raw.problems.empty());
  EXPECT_EQ(raw.lines.back().block_size, std::uint64_t{1} << 20);
  EXPECT_EQ(raw.refused_block_size, std::uint64_t{2} << 20);
  const std::vector<std::uint64_t> sizes = sizes_in_column(contents_of(out_ / "runs.csv"), 2);
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), std::uint64_t{1} << 20);
}

struct WrongLoopRequest {
  std::vector<std::string> arguments;
  std::string message;
};

void PrintTo(const WrongLoopRequest& c, std::ostream* os) {
  for (const std::string& argument : c.arguments) {
    *os << argument << ' ';
  }
}

class CompareUpToRefusals : public CompareUpTo,
                            public testing::WithParamInterface<WrongLoopRequest> {};

TEST_P(CompareUpToRefusals, EndWithStatus2BeforeAnyRunAndMakeNoFolder) {
  const ProgramResult result = run_compare(GetParam().arguments);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.standard_error.find(GetParam().message), std::string::npos)
      << result.standard_error;
  EXPECT_EQ(result.standard_error.find(" run 1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareUpToRefusals,
    testing::Values(
        WrongLoopRequest{{"--up-to", "3MiB"}, "--up-to takes a block size that is a power of two"},
        WrongLoopRequest{{"--up-to", "4GiB"}, "--up-to takes a block size that is a power of two"},
        WrongLoopRequest{{"--up-to", "4MB"}, "--up-to takes a block size that is a power of two"},
        WrongLoopRequest{{"--precision", "0"}, "--precision takes a percentage above 0"},
        WrongLoopRequest{{"--precision", "5", "--max-time", "2d"}, "--max-time takes a duration"},
        WrongLoopRequest{{"--max-time", "5m"}, "--max-time bounds the rounds of --precision"}));

TEST_F(CompareUpTo, AddsRoundsUnderPrecisionUntilTheTimeIsUpAndNamesWhatIsLeft) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  // The C library preloaded under a second name: an A/A comparison.
  const ProgramResult result = run_compare(
      {"--up-to", "4MiB", "--precision", "0.5", "--max-time", "3s", "--runs", "4", "--heaps",
       "glibc,glibc2", "--heap", std::string("glibc2=") + HEAPSWEEP_C_LIBRARY});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string& said = result.standard_error;
  EXPECT_NE(said.find(" run 1 (at least 4)"), std::string::npos) << said;
  EXPECT_NE(said.find(" rounds in "), std::string::npos) << said;
  // The program's own readings narrow most sizes fast, but not all 23 to +-0.5% in 3 s.
  EXPECT_NE(said.find("not within +-0.5%: "), std::string::npos) << said;
  const json results = json::parse(contents_of(out_ / "results.json"));
  const json& rounds = results["rounds"];
  EXPECT_EQ(rounds["precision_percent"], 0.5);
  EXPECT_EQ(rounds["max_time_seconds"], 3);
  EXPECT_GE(rounds["rounds"].get<int>(), 4);
  EXPECT_LT(rounds["seconds"].get<double>(), 3 + 2) << "a round is short: little past the time";
  EXPECT_TRUE(rounds["stopped"] == "time up" || rounds["stopped"] == "settled" ||
              rounds["stopped"] == "out of reach")
      << rounds;
  ASSERT_EQ(rounds["sizes"].size(), 23U) << "1 B to 4 MiB";
  for (const json& size : rounds["sizes"]) {
    EXPECT_NE(size["state"], "open") << "at the end a size is settled or out of reach";
    EXPECT_GE(size["runs"].get<int>(), 4);
  }
  EXPECT_EQ(results["runs"].size(), 2 * rounds["rounds"].get<std::size_t>());

  // Its folder, with more runs than --runs, is read again whole by --from, rounds and all.
  const std::filesystem::path again = out_.string() + "-again";
  std::filesystem::remove_all(again);
  ProgramRun rebuild;
  rebuild.arguments = {"--from", out_.string(), "--out", again.string()};
  const ProgramResult rebuilt = run_program(HEAPSWEEP_COMPARE, rebuild);
  EXPECT_EQ(rebuilt.exit_status, 0) << rebuilt.standard_error;
  EXPECT_EQ(contents_of(again / "runs.csv"), contents_of(out_ / "runs.csv"));
  EXPECT_EQ(json::parse(contents_of(again / "results.json"))["rounds"], rounds);
  std::filesystem::remove_all(again);
}

}  // namespace
