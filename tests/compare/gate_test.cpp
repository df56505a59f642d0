// The gate of --fail-if-slower in pieces: which verdicts are findings, which heaps it cannot
// pass, the status it gives and how other statuses win over it, its lines, and its margin on
// the command line. Analyses built by hand, for the sweep and for commands alike; its false
// failures and power through the real verdict on simulated runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/exit_status.h"
#include "compare/gate/gate_lines.h"
#include "compare/gate/slower_findings.h"
#include "compare/options.h"
#include "tests/compare/analysis/simulated_cycles.h"

namespace {

constexpr std::uint64_t KIB = 1024;

// A verdict as judge_readings gives it: the word, the ratio (baseline over heap) with its
// interval, and the test's p.
SizeVerdict verdict_of(std::uint64_t size, Verdict verdict, double ratio, double low, double high,
                       double p) {
  SizeVerdict v{size, verdict, SpeedRatio{ratio, low, high}, std::nullopt};
  MeanRatio means;
  means.ratio = {ratio, low, high};
  means.p_value = p;
  v.means = means;
  return v;
}

SizeVerdict unmeasured(std::uint64_t size, Verdict verdict) {
  return {size, verdict, std::nullopt, std::nullopt};
}

Analysis sweep_of(std::vector<SizeVerdict> by_size) {
  Analysis analysis{{"glibc", "tcmalloc"}, "glibc", {}, {}};
  analysis.verdicts.push_back({"tcmalloc", std::move(by_size), ""});
  return analysis;
}

MeasureVerdict wall_time(const std::string& heap, const std::string& workload, SizeVerdict v) {
  return {heap, workload, Measure::WALL_TIME, v};
}

// A comparison on commands: its summaries say so, its sizes' verdicts are empty.
Analysis commands_of(std::vector<MeasureVerdict> verdicts) {
  Analysis analysis{{"old", "new"}, "old", {}, {}};
  analysis.verdicts.push_back({"new", {}, ""});
  analysis.workload_summaries.push_back({"old", "build", Measure::WALL_TIME, 10, 0, {}, {}});
  analysis.workload_verdicts = std::move(verdicts);
  return analysis;
}

const double AT_3_PERCENT = 1 / 1.03;

struct FindingCase {
  const char* what;
  SizeVerdict verdict;
  bool found;
};

void PrintTo(const FindingCase& c, std::ostream* os) {
  *os << c.what;
}

class GateFinding : public testing::TestWithParam<FindingCase> {};

// One judged size beside 64 KiB's verdict: the family is the two sizes, its level 0.025.
TEST_P(GateFinding, IsAVerdictWhoseWholeIntervalAndTestLieBeyondTheMargin) {
  const FindingCase& c = GetParam();
  const GateJudgement judgement = judge_gate(
      sweep_of({verdict_of(32 * KIB, Verdict::NO_CLEAR_DIFFERENCE, 1, 0.9, 1.1, 0.9), c.verdict}),
      3);
  ASSERT_EQ(judgement.findings.size(), c.found ? 1U : 0U);
  EXPECT_TRUE(judgement.unjudged.empty());
  EXPECT_EQ(gate_status(judgement), c.found ? EXIT_SLOWER : 0);
  if (c.found) {
    EXPECT_EQ(judgement.findings[0].heap, "tcmalloc");
    EXPECT_EQ(judgement.findings[0].block_size, 64 * KIB);
    EXPECT_EQ(judgement.findings[0].family, 2U);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, GateFinding,
    testing::Values(
        FindingCase{"slower, the whole interval beyond 3%",
                    verdict_of(64 * KIB, Verdict::SLOWER, 0.70, 0.64, 0.76, 0.0005), true},
        FindingCase{"slower, the interval's high end a hair inside the margin",
                    verdict_of(64 * KIB, Verdict::SLOWER, 0.9, 0.8, AT_3_PERCENT * 1.000001, 1e-4),
                    false},
        FindingCase{"slower, the interval's high end a hair beyond the margin",
                    verdict_of(64 * KIB, Verdict::SLOWER, 0.9, 0.8, AT_3_PERCENT * 0.999999, 1e-4),
                    true},
        FindingCase{"slower beyond 1 but within the margin: 2% slower for sure",
                    verdict_of(64 * KIB, Verdict::SLOWER, 0.97, 0.96, 0.98, 1e-6), false},
        FindingCase{"an estimate beyond the margin whose interval holds 1",
                    verdict_of(64 * KIB, Verdict::NO_CLEAR_DIFFERENCE, 0.8, 0.6, 1.1, 0.2), false},
        FindingCase{"faster", verdict_of(64 * KIB, Verdict::FASTER, 1.5, 1.4, 1.6, 1e-6), false},
        FindingCase{"slower beyond the margin, its p above the family's 0.025",
                    verdict_of(64 * KIB, Verdict::SLOWER, 0.7, 0.6, 0.8, 0.03), false},
        FindingCase{"slower beyond the margin, its p just below the family's 0.025",
                    verdict_of(64 * KIB, Verdict::SLOWER, 0.7, 0.6, 0.8, 0.024), true},
        FindingCase{"slower beyond the margin with no test to its name",
                    SizeVerdict{64 * KIB, Verdict::SLOWER, SpeedRatio{0.7, 0.6, 0.8}, std::nullopt},
                    false},
        FindingCase{
            "too coarse with an estimate beyond the margin",
            SizeVerdict{64 * KIB, Verdict::TOO_COARSE, SpeedRatio{0.5, 0, HUGE_VAL}, std::nullopt},
            false},
        FindingCase{"refused", unmeasured(64 * KIB, Verdict::REFUSED), false}),
    [](const testing::TestParamInfo<FindingCase>& info) { return std::to_string(info.index); });

TEST(Gate, NamesWhatIsBeyondTheMarginOnItsOwnIntervalButShortOfTheFamilysLevel) {
  std::vector<SizeVerdict> sizes;
  for (std::uint64_t size = 1; size <= 1024; size *= 2) {
    sizes.push_back(verdict_of(size, Verdict::NO_CLEAR_DIFFERENCE, 1, 0.9, 1.1, 0.5));
  }
  // 11 judged sizes: the level is 0.05 / 11 = 0.0045.
  sizes[3] = verdict_of(8, Verdict::SLOWER, 0.8, 0.7, 0.9, 0.01);
  const GateJudgement judgement = judge_gate(sweep_of(sizes), 3);
  EXPECT_TRUE(judgement.findings.empty());
  ASSERT_EQ(judgement.short_of_family.size(), 1U);
  EXPECT_EQ(gate_status(judgement), 0);
  const std::vector<std::string> lines = gate_lines(judgement, "glibc", 3, false);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0],
            "gate: not counted: tcmalloc is slower than glibc by more than 3% at 8 B on its own "
            "interval, 1.25x slower (95% CI 1.11-1.43), but its p 0.01 is not below 0.0045, 5% "
            "shared among its 11 judged sizes: more runs would tell");
  EXPECT_EQ(lines[1],
            "gate: passed: no heap is slower than glibc by more than 3% at any size judged (11 of "
            "11 sizes judged over the heaps; 1 not counted, above)");
}

TEST(Gate, CannotPassAHeapJudgedAtNoSize) {
  struct Case {
    const char* what;
    std::vector<SizeVerdict> by_size;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"too few runs everywhere",
       {unmeasured(1, Verdict::TOO_FEW_RUNS), unmeasured(2, Verdict::TOO_FEW_RUNS)},
       "too few runs"},
      {"too coarse, refused and the baseline refused",
       {unmeasured(1, Verdict::TOO_COARSE), unmeasured(2, Verdict::REFUSED),
        unmeasured(4, Verdict::TOO_COARSE), unmeasured(8, Verdict::BASELINE_REFUSED)},
       "too coarse, refused and baseline refused"},
      {"no size at all: every run failed", {}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GateJudgement judgement = judge_gate(sweep_of(c.by_size), 3);
    ASSERT_EQ(judgement.unjudged.size(), 1U);
    EXPECT_EQ(judgement.unjudged[0].why, c.why);
    EXPECT_EQ(gate_status(judgement), EXIT_FAILED);
  }
  // One size judged is enough: the others' words are said in the table already.
  const GateJudgement one_judged =
      judge_gate(sweep_of({unmeasured(1, Verdict::TOO_COARSE),
                           verdict_of(2, Verdict::NO_CLEAR_DIFFERENCE, 1, 0.9, 1.1, 0.5)}),
                 3);
  EXPECT_TRUE(one_judged.unjudged.empty());
  EXPECT_EQ(gate_status(one_judged), 0);
  EXPECT_EQ(unjudged_line({"tcmalloc", "", "too few runs"}, "glibc", false),
            "gate: tcmalloc was judged against glibc at no size (too few runs): the gate cannot "
            "pass it");
}

TEST(Gate, CannotPassWithNoHeapButTheBaseline) {
  Analysis alone{{"glibc"}, "glibc", {}, {}};
  const GateJudgement judgement = judge_gate(alone, 3);
  EXPECT_TRUE(judgement.no_other_heap);
  EXPECT_EQ(gate_status(judgement), EXIT_FAILED);
  EXPECT_EQ(gate_lines(judgement, "glibc", 3, false),
            std::vector<std::string>{"gate: no heap but the baseline glibc to judge: the gate "
                                     "cannot pass"});
}

// A comparison on commands is gated on each workload's wall time, never its peak memory, and
// never on the sweep's sizes, which it has none of.
TEST(Gate, JudgesEachWorkloadsWallTimeAndNotItsPeakMemory) {
  const SizeVerdict slower = verdict_of(0, Verdict::SLOWER, 1 / 1.10, 1 / 1.16, 1 / 1.05, 1e-4);
  MeasureVerdict memory = wall_time("new", "build", slower);
  memory.measure = Measure::PEAK_MEMORY;
  const GateJudgement judgement = judge_gate(
      commands_of({wall_time("new", "build", slower), memory,
                   wall_time("new", "test",
                             verdict_of(0, Verdict::NO_CLEAR_DIFFERENCE, 1, 0.95, 1.05, 0.8))}),
      2.5);
  ASSERT_EQ(judgement.findings.size(), 1U);
  EXPECT_EQ(judgement.findings[0].workload, "build");
  EXPECT_EQ(judgement.findings[0].family, 2U);  // the two wall times, not the memory
  EXPECT_EQ(judgement.judged, 2U);
  EXPECT_TRUE(judgement.unjudged.empty());
  EXPECT_EQ(gate_status(judgement), EXIT_SLOWER);
  EXPECT_EQ(gate_lines(judgement, "old", 2.5, true),
            std::vector<std::string>{"gate: new is slower than old by more than 2.5% on build: "
                                     "wall time 1.10x slower (95% CI 1.05-1.16)"});

  // Peak memory slower beyond any margin gates nothing.
  const GateJudgement memory_only = judge_gate(
      commands_of(
          {wall_time("new", "build", verdict_of(0, Verdict::NO_CLEAR_DIFFERENCE, 1, 0.9, 1.1, 0.5)),
           memory}),
      2.5);
  EXPECT_TRUE(memory_only.findings.empty());
  EXPECT_EQ(gate_status(memory_only), 0);
}

TEST(Gate, CannotPassAWorkloadWhoseWallTimeWasNotJudged) {
  const GateJudgement judgement = judge_gate(
      commands_of({wall_time("new", "build", unmeasured(0, Verdict::TOO_FEW_RUNS)),
                   wall_time("new", "test",
                             verdict_of(0, Verdict::NO_CLEAR_DIFFERENCE, 1, 0.95, 1.05, 0.8))}),
      3);
  ASSERT_EQ(judgement.unjudged.size(), 1U);
  EXPECT_EQ(gate_status(judgement), EXIT_FAILED);
  EXPECT_EQ(unjudged_line(judgement.unjudged[0], "old", true),
            "gate: the wall time of new on build was not judged against old (too few runs): the "
            "gate cannot pass it");
  // A heap the workloads' verdicts leave out altogether.
  const GateJudgement missing = judge_gate(commands_of({}), 3);
  ASSERT_EQ(missing.unjudged.size(), 1U);
  EXPECT_EQ(unjudged_line(missing.unjudged[0], "old", true),
            "gate: new has no wall time verdict against old on any workload: the gate cannot "
            "pass it");
  // Runs of commands whose analysis has no workload verdict at all are not judged as a sweep
  // with no size, which would name sizes the comparison never had.
  Analysis no_verdicts{{"old", "new"}, "old", {}, {}};
  no_verdicts.verdicts.push_back({"new", {}, ""});
  const GateJudgement unjudged = judge_gate(no_verdicts, 3, true);
  EXPECT_TRUE(unjudged.on_commands);
  ASSERT_EQ(unjudged.unjudged.size(), 1U);
  EXPECT_EQ(unjudged.unjudged[0].workload, "");
  EXPECT_EQ(gate_status(unjudged), EXIT_FAILED);
}

TEST(Gate, DecidesOnlyWhatWouldOtherwiseEndWith0) {
  struct Case {
    int status;
    int gate;
    int expected;
  };
  for (const Case& c :
       std::vector<Case>{{0, 0, 0},
                         {0, EXIT_SLOWER, EXIT_SLOWER},
                         {0, EXIT_FAILED, EXIT_FAILED},
                         {EXIT_FAILED, EXIT_SLOWER, EXIT_FAILED},
                         {EXIT_USAGE, EXIT_SLOWER, EXIT_USAGE},
                         {EXIT_REBUILT_INCOMPLETE, EXIT_SLOWER, EXIT_REBUILT_INCOMPLETE},
                         {EXIT_REBUILT_INCOMPLETE, EXIT_FAILED, EXIT_REBUILT_INCOMPLETE},
                         {130, EXIT_SLOWER, 130},
                         {143, 0, 143}}) {
    EXPECT_EQ(status_with_gate(c.status, c.gate), c.expected) << c.status << " and " << c.gate;
  }
}

TEST(GateLines, QuoteTheSlowdownWithItsIntervalRoundedOutwardsAndBeyondTheMargin) {
  struct Case {
    SpeedRatio ratio;  // baseline over heap
    double percent;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{1 / 1.42, 1 / 1.55, 1 / 1.30}, 3, "1.42x slower (95% CI 1.30-1.55)"},
      // The near end 1.0304 would read 1.03 at two decimals, no more than the margin.
      {{1 / 1.1, 1 / 1.18, 1 / 1.03047}, 3, "1.1000x slower (95% CI 1.0304-1.1800)"},
      {{0.25, 0.2, 1 / 3.6}, 3, "4.0x slower (95% CI 3.6-5.0)"},
      // Bounds rounded outwards: 1.3049 down to 1.30, 1.5501 up to 1.56.
      {{1 / 1.42, 1 / 1.5501, 1 / 1.3049}, 3, "1.42x slower (95% CI 1.30-1.56)"}};
  for (const Case& c : cases) {
    const SlowerFinding finding{"tcmalloc", 64 * KIB, "", c.ratio, 1e-4, 1};
    EXPECT_EQ(finding_line(finding, "glibc", c.percent),
              "gate: tcmalloc is slower than glibc by more than " + percent_text(c.percent) +
                  "% at 64 KiB: " + c.text);
  }
  EXPECT_EQ(percent_text(2.5), "2.5");
  EXPECT_EQ(percent_text(999.9), "999.9");
}

TEST(GateMargin, IsAPercentageAbove0AndBelow1000) {
  for (const auto& [value, percent] : std::vector<std::pair<std::string, double>>{
           {"3", 3}, {"0.5", 0.5}, {"999.9", 999.9}, {"2.5", 2.5}, {"1e2", 100}}) {
    const ParsedOptions parsed = parse_options({"--fail-if-slower", value});
    ASSERT_TRUE(parsed.options) << value << ": " << parsed.error;
    EXPECT_EQ(parsed.options->fail_if_slower_percent, percent);
  }
  EXPECT_EQ(parse_options({"--fail-if-slower=7"}).options->fail_if_slower_percent, 7);
  EXPECT_FALSE(parse_options({}).options->fail_if_slower_percent);
  // It judges a rebuilt comparison too, so it goes with --from.
  const ParsedOptions rebuilt = parse_options({"--from", "earlier", "--fail-if-slower", "3"});
  ASSERT_TRUE(rebuilt.options) << rebuilt.error;
}

// The command's false failures and power through the real verdict: identical heaps at a
// sweep's 21 sizes fail at most 5% of the time, where each size's interval alone would fail about
// 8% to 21% of them (bench/gate_calibration.cpp has the whole table); a heap 1.25x slower at
// one size of 21 is found most of the time.
TEST(GateCalibration, FailsFewIdenticalHeapsAndFindsASlowerOne) {
  constexpr int COMPARISONS = 200;
  CycleShape loaded;
  loaded.first_use_share = 0.3;
  loaded.first_use_nanoseconds = 150;
  loaded.slow_share = 0.1;
  loaded.slow_factor = 3;
  std::mt19937_64 random(22);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same runs each time
  const auto failures = [&](const CycleShape& shape, double slowdown_at_largest) {
    int failed = 0;
    for (int i = 0; i < COMPARISONS; ++i) {
      std::vector<SizeVerdict> sizes;
      for (int size = 0; size < 21; ++size) {
        const double scale = size == 20 ? slowdown_at_largest : 1;
        sizes.push_back(
            judge_readings(std::uint64_t{1} << size, simulated_cycles(shape, 1, 10, random),
                           simulated_cycles(shape, scale, 10, random), Clock::NANOSECONDS));
      }
      failed += gate_status(judge_gate(sweep_of(sizes), 3)) == EXIT_SLOWER ? 1 : 0;
    }
    return failed;
  };
  // 5% of 200 is 10; binomial error at 5% is about 3.
  EXPECT_LE(failures(loaded, 1), 16);
  EXPECT_LE(failures(CycleShape{}, 1), 16);
  EXPECT_GE(failures(CycleShape{}, 1.25), 150);
}

}  // namespace
