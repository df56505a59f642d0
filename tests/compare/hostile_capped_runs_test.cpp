// Runs capped with --up-to as a user meets them: the probe ends each run right after its size,
// under no address-space limit, whatever the heap; a run that ends by itself before its size is
// a failed run, named; and --up-to 2GiB is the whole sweep. Each case: status, messages, files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compare/read/report_parser.h"
#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

constexpr std::uint64_t KiB = 1024;

struct CappedCase {
  const char* what;
  std::vector<std::string> arguments;  // before --out
  ExpectedEnd end;
  // Checks of the folder afterwards, beyond the files.
  std::function<void(const std::filesystem::path& dir)> check = nullptr;
  bool needs_shell_of_this_class = false;  // a heap is preloaded into /bin/sh
};

void PrintTo(const CappedCase& c, std::ostream* os) {
  *os << c.what;
}

class HostileCappedRuns : public testing::TestWithParam<CappedCase> {
 protected:
  void SetUp() override { dir_ = fresh_case_folder("heapsweep-capped-runs-", GetParam().what); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  [[nodiscard]] std::string expand(const std::string& text) const {
    return expanded(text, {{"{out}", (dir_ / "out").string()},
                           {"{dir}", dir_.string()},
                           {"{fakes}", HEAPSWEEP_FAKES},
                           {"{program}", HEAPSWEEP_PROGRAM},
                           {"{exits-early}", HEAPSWEEP_EXITS_EARLY_HEAP},
                           {"{counts-trials}", HEAPSWEEP_COUNTS_TRIALS_HEAP},
                           {"{forwards-later}", HEAPSWEEP_FORWARDS_LATER_HEAP}});
  }

  std::filesystem::path dir_;
};

TEST_P(HostileCappedRuns, EndWithTheirStatusMessageAndFiles) {
  const CappedCase& c = GetParam();
  if (SANITIZED) {
    GTEST_SKIP() << "a heapsweep built with AddressSanitizer keeps the sanitizer's heap";
  }
  if (c.needs_shell_of_this_class && !shell_of_this_class()) {
    GTEST_SKIP() << "/bin/sh is of another class than this build's heaps";
  }
  ProgramRun run;
  for (const std::string& argument : c.arguments) {
    run.arguments.push_back(expand(argument));
  }
  run.arguments.insert(run.arguments.end(), {"--out", (dir_ / "out").string()});
  run.environment = {"HEAPSWEEP_FAKE_STATE=" + dir_.string(),
                     std::string("HEAPSWEEP_FAKE_PROGRAM=") + HEAPSWEEP_PROGRAM};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  expect_end(result, c.end, dir_, [this](const std::string& text) { return expand(text); });
  if (c.check) {
    c.check(dir_);
  }
}

// Every report in reports/ ends right after `up_to` with the probe's refusal of the next block.
void ends_by_the_probe(const std::filesystem::path& dir, std::uint64_t up_to) {
  int reports = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "out" / "reports")) {
    ++reports;
    const ParsedReport report = parse_report(contents_of(entry.path()));
    ASSERT_TRUE(report.problems.empty()) << entry.path();
    ASSERT_FALSE(report.lines.empty()) << entry.path();
    EXPECT_EQ(report.lines.back().block_size, up_to) << entry.path();
    EXPECT_EQ(report.refused_block_size, 2 * up_to) << entry.path();
    EXPECT_EQ(report.refusal, "malloc(): #125. Operation canceled") << entry.path();
  }
  EXPECT_GT(reports, 0);
}

// The address-space limit each run's process had, as the wrapper wrote it down.
void ran_under_no_limit(const std::filesystem::path& dir, int runs) {
  std::istringstream lines(contents_of(dir / "limits"));
  int seen = 0;
  for (std::string line; std::getline(lines, line); ++seen) {
    std::istringstream words(line.substr(std::string("Max address space").size()));
    std::string soft;
    std::string hard;
    words >> soft >> hard;
    EXPECT_EQ(soft, "unlimited") << line;
    EXPECT_EQ(hard, "unlimited") << line;
  }
  EXPECT_EQ(seen, runs) << "one line per run";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileCappedRuns,
    testing::Values(
        // tcmalloc worked otherwise under the limits of before: its first block of each small
        // size class took 10.9 us under 15.9 MiB and 6.5 us under 31 MiB.
        CappedCase{"tcmalloc capped at 64 KiB, under no address-space limit",
                   {"--heaps", "tcmalloc", "--up-to", "64KiB", "--runs", "3", "--no-explain",
                    "--program", "{fakes}/records_limits.sh"},
                   {0,
                    {"results in {out}"},
                    {"out/results.json", "out/reports/tcmalloc-3.txt", "limits"},
                    {"out/INCOMPLETE"}},
                   [](const std::filesystem::path& dir) {
                     ran_under_no_limit(dir, 3);
                     ends_by_the_probe(dir, 64 * KiB);
                   },
                   true},
        CappedCase{"every heap capped at 64 KiB, ended by the probe right after it",
                   {"--heaps", "glibc,jemalloc,mimalloc", "--up-to", "64KiB", "--runs", "2",
                    "--no-explain", "--program", "{program}"},
                   {0,
                    {"results in {out}"},
                    {"out/results.json", "out/reports/mimalloc-2.txt"},
                    {"out/INCOMPLETE"}},
                   [](const std::filesystem::path& dir) { ends_by_the_probe(dir, 64 * KiB); }},
        CappedCase{"a capped run that ends by itself before its size",
                   {"--heap", "early={exits-early}", "--heaps", "glibc,early", "--up-to", "64KiB",
                    "--runs", "2", "--no-explain", "--program", "{program}"},
                   {1,
                    {"early run 1: heapsweep ended with status 0 after the line of 8 KiB, short "
                     "of 64 KiB and with no refusal: a failed run, left out of the figures",
                     "early run 2: heapsweep ended with status 0 after the line of 8 KiB"},
                    {"out/results.json", "out/INCOMPLETE", "out/reports/early-1.txt"},
                    {},
                    {{"out/summary.md", "**INCOMPLETE:**"}}}},
        // The heap's blocks are tried once, by its first run (here the warm-up), not in a
        // child process forked by every run; each run still proves its malloc is the heap's.
        CappedCase{
            "a heap's blocks tried by its first run only",
            {"--heap", "counts={counts-trials}", "--heaps", "glibc,counts", "--up-to", "64KiB",
             "--warmup", "1", "--runs", "3", "--no-explain", "--program", "{program}"},
            {0,
             {"results in {out}"},
             {"out/results.json", "out/reports/counts-3.txt"},
             {"out/INCOMPLETE"},
             {{"trials", "trial\n"}}},
            [](const std::filesystem::path& dir) {
              EXPECT_EQ(contents_of(dir / "trials"), "trial\n");
            }},
        // Its first run's trial finds its blocks kept; each capped run tries them again in
        // its own process once its sweep is done, which sees the second run hand them over.
        CappedCase{"a heap that hands its blocks to the C library from its second run on",
                   {"--heap", "later={forwards-later}", "--heaps", "later", "--up-to", "64KiB",
                    "--runs", "3", "--no-explain", "--program", "{program}"},
                   {1,
                    {"later run 2: the malloc of {forwards-later} hands its blocks to the C "
                     "library's heap, so the run measured glibc, not later (a block of "},
                    {"loads"},
                    {"out/results.json"}},
                   [](const std::filesystem::path& dir) {
                     EXPECT_EQ(contents_of(dir / "loads"), "load\nload\n")
                         << "the comparison stops at the second run";
                   }},
        CappedCase{"--up-to the sweep's last size: the whole sweep",
                   {"--heaps", "glibc", "--up-to", "2GiB", "--runs", "1", "--no-explain",
                    "--program", "{program}"},
                   {0, {"results in {out}"}, {"out/results.json"}, {"out/INCOMPLETE"}},
                   [](const std::filesystem::path& dir) {
                     const ParsedReport report =
                         parse_report(contents_of(dir / "out" / "reports" / "glibc-1.txt"));
                     ASSERT_TRUE(report.problems.empty());
                     ASSERT_TRUE(missing_end(report).empty()) << "it ran to its own end";
                     EXPECT_NE(report.refusal, "malloc(): #125. Operation canceled");
                     EXPECT_GT(report.lines.size(), 20U);
                   }}),
    [](const testing::TestParamInfo<CappedCase>& info) { return test_name_from(info.param.what); });

}  // namespace
