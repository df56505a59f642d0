#include "compare/analysis/verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/analysis/verdict_line.h"
#include "tests/compare/analysis/hostile_samples.h"
#include "tests/support/test_names.h"

namespace {

TEST(WordsOf, EveryVerdict) {
  EXPECT_STREQ(words_of(Verdict::FASTER), "faster");
  EXPECT_STREQ(words_of(Verdict::SLOWER), "slower");
  EXPECT_STREQ(words_of(Verdict::NO_CLEAR_DIFFERENCE), "no clear difference");
  EXPECT_STREQ(words_of(Verdict::TOO_COARSE), "too coarse");
  EXPECT_STREQ(words_of(Verdict::TOO_FEW_RUNS), "too few runs");
  EXPECT_STREQ(words_of(Verdict::REFUSED), "refused");
  EXPECT_STREQ(words_of(Verdict::BASELINE_REFUSED), "baseline refused");
}

std::vector<double> ticks_from(double first, std::size_t count) {
  std::vector<double> ticks;
  for (std::size_t i = 0; i < count; ++i) {
    ticks.push_back(first + static_cast<double>(i));
  }
  return ticks;
}

// The fewest runs are the fewest with which fully separated samples can show a difference.
TEST(FewestRuns, IsTheFewestWithWhichSeparateSamplesReachTheLevel) {
  EXPECT_LT(mann_whitney(ticks_from(100, FEWEST_RUNS), ticks_from(10, FEWEST_RUNS)).p_value,
            TWO_SIDED_LEVEL);
  EXPECT_GE(mann_whitney(ticks_from(100, FEWEST_RUNS - 1), ticks_from(10, FEWEST_RUNS - 1)).p_value,
            TWO_SIDED_LEVEL);
}

std::vector<double> with_four_31s() {
  std::vector<double> ticks(51, 30);
  std::fill(ticks.begin(), ticks.begin() + 4, 31);
  return ticks;
}

struct JudgeCase {
  std::string what;
  std::vector<double> baseline;
  std::vector<double> heap;
  Verdict verdict;
  RefusedBy refused{};  // whose every run refused the size or a smaller one
};

void PrintTo(const JudgeCase& c, std::ostream* out) {
  *out << c.what;
}

class JudgeSize : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeSize, SaysWhatTheTimesCarry) {
  const SizeVerdict judged =
      judge_size(4096, GetParam().baseline, GetParam().heap, GetParam().refused);
  EXPECT_EQ(judged.block_size, 4096U);
  EXPECT_STREQ(words_of(judged.verdict), words_of(GetParam().verdict));
  const bool measured = GetParam().verdict == Verdict::FASTER ||
                        GetParam().verdict == Verdict::SLOWER ||
                        GetParam().verdict == Verdict::NO_CLEAR_DIFFERENCE;
  EXPECT_EQ(judged.ratio.has_value(), measured);
  EXPECT_EQ(judged.means.has_value(), measured);
  const bool some_runs = !GetParam().baseline.empty() && !GetParam().heap.empty();
  EXPECT_EQ(judged.more_runs_needed > 0, !measured && some_runs)
      << "an unjudged size says what would judge it, unless a heap has no run there";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeSize,
    testing::Values(
        JudgeCase{"no runs at all", {}, {}, Verdict::TOO_FEW_RUNS},
        JudgeCase{
            "no heap runs, as where it refused", ticks_from(40, 9), {}, Verdict::TOO_FEW_RUNS},
        // No run would judge a size that every run refused: no count of runs is claimed.
        JudgeCase{"the heap refused in every run",
                  ticks_from(40, 9),
                  {},
                  Verdict::REFUSED,
                  {false, true}},
        JudgeCase{"the baseline refused in every run",
                  {},
                  ticks_from(20, 9),
                  Verdict::BASELINE_REFUSED,
                  {true, false}},
        JudgeCase{"both refused in every run", {}, {}, Verdict::REFUSED, {true, true}},
        JudgeCase{"the heap refused, the baseline with too few runs",
                  {40, 41},
                  {},
                  Verdict::REFUSED,
                  {false, true}},
        JudgeCase{"three baseline runs", {40, 41, 42}, ticks_from(20, 9), Verdict::TOO_FEW_RUNS},
        JudgeCase{"three heap runs", ticks_from(40, 9), {20, 21, 22}, Verdict::TOO_FEW_RUNS},
        // Too few wins over too coarse: with 3 runs even the median is not worth reading.
        JudgeCase{"three coarse runs", {0, 0, 1}, ticks_from(20, 9), Verdict::TOO_FEW_RUNS},
        // Mean 21.2 ticks, but its 95% interval runs from 0 to 69: not resolved.
        JudgeCase{"baseline mean too spread to pin down",
                  {4, 4, 4, 4, 90},
                  {20, 20, 21, 21, 22},
                  Verdict::TOO_COARSE},
        // A mean of 4.5 ticks within +-0.92: the median's old floor of 5 ticks is gone.
        JudgeCase{
            "heap mean of four and a half ticks", {50, 51, 52, 53}, {4, 4, 5, 5}, Verdict::FASTER},
        JudgeCase{"every cycle under one tick", {0, 0, 0, 0}, {0, 0, 0, 0}, Verdict::TOO_COARSE},
        // Readings of 0 and 1 tick, a third of them 1: 1.6 standard errors from 0, which no
        // critical value at six runs clears, so the ratio is unbounded.
        JudgeCase{"sub-tick readings too few to pin down",
                  {0, 1, 0, 0, 1, 0},
                  {1, 0, 0, 1, 0, 0},
                  Verdict::TOO_COARSE},
        JudgeCase{"sub-tick readings enough to judge",
                  {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
                  {1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
                  Verdict::NO_CLEAR_DIFFERENCE},
        JudgeCase{
            "both medians at five ticks", {5, 5, 5, 5}, {5, 5, 5, 5}, Verdict::NO_CLEAR_DIFFERENCE},
        JudgeCase{
            "the heap twice as fast", {20, 21, 22, 23, 24}, {10, 10, 11, 11, 12}, Verdict::FASTER},
        JudgeCase{
            "the heap twice as slow", {10, 10, 11, 11, 12}, {20, 21, 22, 23, 24}, Verdict::SLOWER},
        JudgeCase{"overlapping times",
                  {20, 22, 24, 26, 28},
                  {21, 23, 25, 27, 29},
                  Verdict::NO_CLEAR_DIFFERENCE},
        // Once the rank test rejected (p = 0.017) while a tied pair put its interval's end on
        // 1; the ratio of means, 31.22 / 32.78 = 0.953, has 0.921-0.986 and p = 0.008.
        JudgeCase{"whole-tick ties that once parted test and interval",
                  {33, 32, 31, 32, 31, 30, 30, 32, 30},
                  {32, 34, 33, 31, 32, 32, 34, 33, 34},
                  Verdict::SLOWER},
        // The rank test said p = 0.048 here while its interval held 1 (0.94-1.03); the means,
        // 30.4 and 31.4, give 0.933-1.004 and p = 0.075 from the same test.
        JudgeCase{"a rank test and its interval once at odds",
                  {30, 30, 30, 30, 32},
                  {32, 32, 31, 31, 31},
                  Verdict::NO_CLEAR_DIFFERENCE},
        // All 30 ticks but four 31s at the heap: the normal approximation of the rank test said
        // p = 0.043 where the exact permutation p is 0.118. Four readings off the tick at 51
        // runs do not pin a difference of 0.26%: 0.994-1.0004, p = 0.086, not called.
        JudgeCase{"51 runs each, all tied but four", std::vector<double>(51, 30), with_four_31s(),
                  Verdict::NO_CLEAR_DIFFERENCE}),
    NameFromWhat());

class JudgeSizeRefuses : public testing::TestWithParam<HostileSamples> {};

// Even where the runs would be too few or too coarse: a negative median is no short time.
TEST_P(JudgeSizeRefuses, TicksThatAreNoTimes) {
  EXPECT_THROW(judge_size(1, GetParam().first, GetParam().second), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, JudgeSizeRefuses,
    testing::Values(HostileSamples{"negative baseline", {-9, -9, -9, -9}, {9, 9, 9, 9}},
                    HostileSamples{"negative and too few", {9, 9, 9}, {-1}},
                    HostileSamples{"not a number", {9, 9, 9, 9}, {9, 9, std::nan(""), 9}}),
    NameFromWhat());

// A side whose every run refused the size has no time there: one that has is a caller's fault.
TEST(JudgeSizeRefuses, ARefusalBesideTimesOfTheSameSide) {
  EXPECT_THROW(judge_size(1, ticks_from(40, 9), ticks_from(20, 9), {false, true}),
               std::invalid_argument);
  EXPECT_THROW(judge_size(1, ticks_from(40, 9), ticks_from(20, 9), {true, false}),
               std::invalid_argument);
}

// Each block size's ticks per heap, from a file of "heap,run,block_size,ticks" lines.
using TicksBySize = std::map<std::uint64_t, std::map<std::string, std::vector<double>>>;

TicksBySize read_fixture(const std::string& name) {
  const std::string path = std::string(HEAPSWEEP_FIXTURES) + "/verdict/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  TicksBySize ticks;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("heap,", 0) == 0) {
      continue;
    }
    std::istringstream fields(line);
    std::string heap;
    std::string run;
    std::string size;
    std::string tick_count;
    std::getline(fields, heap, ',');
    std::getline(fields, run, ',');
    std::getline(fields, size, ',');
    std::getline(fields, tick_count, ',');
    ticks[std::stoull(size)][heap].push_back(std::stod(tick_count));
  }
  return ticks;
}

std::vector<SizeVerdict> judge_all(const TicksBySize& ticks, double heap_time_factor) {
  std::vector<SizeVerdict> verdicts;
  for (const auto& [size, heaps] : ticks) {
    std::vector<double> heap = heaps.at("glibc2");
    for (double& t : heap) {
      t *= heap_time_factor;
    }
    verdicts.push_back(judge_size(size, heaps.at("glibc"), heap));
  }
  return verdicts;
}

int count_of(const std::vector<SizeVerdict>& verdicts, Verdict verdict) {
  int count = 0;
  for (const SizeVerdict& v : verdicts) {
    count += v.verdict == verdict ? 1 : 0;
  }
  return count;
}

// The same heap under two names, 9 real runs each over all 32 sizes: no size may read as a
// difference beyond the 5% (1.6 of 32) that chance allows.
TEST(VerdictFixture, SameHeapTwiceShowsNoClearDifference) {
  const std::vector<SizeVerdict> verdicts = judge_all(read_fixture("glibc_twice_9_runs.csv"), 1);
  ASSERT_EQ(verdicts.size(), 32U);
  EXPECT_LE(count_of(verdicts, Verdict::FASTER) + count_of(verdicts, Verdict::SLOWER), 1);
  // The means judge from 1 MiB (under a tick) up, where the medians needed 8 MiB (5 ticks).
  EXPECT_EQ(count_of(verdicts, Verdict::NO_CLEAR_DIFFERENCE), 12) << "1 MiB to 2 GiB";
  EXPECT_EQ(verdict_line("glibc2", "glibc", verdicts),
            "glibc2: no clear difference from glibc at any size measured; too coarse below 1 MiB "
            "(about 2 more runs each would judge 512 KiB)");
}

// The same runs with the second heap's times halved: twice as fast wherever the halved times
// still carry it, each size's interval holding the true 2. At 1 MiB the halved readings, near
// 0.4 ticks, do not tell the heap's mean from 0 at 9 runs.
TEST(VerdictFixture, HalvedTimesShowTwiceAsFast) {
  const std::vector<SizeVerdict> verdicts = judge_all(read_fixture("glibc_twice_9_runs.csv"), 0.5);
  for (const SizeVerdict& v : verdicts) {
    if (v.block_size < 2U << 20) {
      EXPECT_EQ(v.verdict, Verdict::TOO_COARSE) << size_name(v.block_size);
      continue;
    }
    EXPECT_EQ(v.verdict, Verdict::FASTER) << size_name(v.block_size);
    EXPECT_LE(v.ratio->low, 2) << size_name(v.block_size);
    EXPECT_GE(v.ratio->high, 2) << size_name(v.block_size);
  }
  EXPECT_EQ(verdict_line("tcmalloc", "glibc", verdicts),
            "tcmalloc: 2.1x faster than glibc from 2 MiB to 2 GiB (each size's 95% CI within "
            "1.3-4.5); too coarse below 2 MiB (about 6 more runs each would judge 1 MiB)");
}

// Many A/A comparisons of 9 runs each with whole-tick times, heavily tied: at most 5% of them
// may read as faster or slower, and a verdict of either must agree with its ratio and interval.
TEST(VerdictChance, SameTimesReadAsADifferenceAtMostFivePercentOfTheTime) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run, so a failure repeats.
  std::mt19937 random(2026);
  int measured = 0;
  int differences = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const auto median = static_cast<double>(5 + random() % 60);
    const auto spread = 1 + random() % (1 + static_cast<unsigned>(median / 5));
    std::vector<double> baseline;
    std::vector<double> heap;
    for (int run = 0; run < 9; ++run) {
      baseline.push_back(median + static_cast<double>(random() % spread));
      heap.push_back(median + static_cast<double>(random() % spread));
    }
    const SizeVerdict v = judge_size(1, baseline, heap);
    if (v.verdict == Verdict::FASTER || v.verdict == Verdict::SLOWER) {
      ++differences;
      const bool faster = v.verdict == Verdict::FASTER;
      EXPECT_EQ(v.ratio->ratio > 1, faster);
      EXPECT_TRUE(faster ? v.ratio->low > 1 : v.ratio->high < 1);
    }
    measured += v.ratio ? 1 : 0;
  }
  EXPECT_EQ(measured, 4000);
  EXPECT_LE(differences, 4000 * TWO_SIDED_LEVEL);
  RecordProperty("differences", differences);
}

}  // namespace
