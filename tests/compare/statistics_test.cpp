/*
 * Checks spread_of on small hand-worked lists and summarize on a handful of made-up runs. The
 * spread cases travel as parameters: a SpreadCase holds the input next to the expected median and
 * extremes, and also supplies the test's name and its failure text. The summary test builds its
 * records with timed, size_only and run_of, then reads the result by index, so it depends on the
 * exact number and order of the summaries.
 */
#include "compare/analysis/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct SpreadCase {
  std::vector<double> values;
  double median;
  double min;
  double max;
};

// "9 1 5", for the test's name and its failure message.
std::string values_of(const SpreadCase& c) {
  std::string text;
  for (const double value : c.values) {
    if (!text.empty()) {
      text += ' ';
    }
    text += testing::PrintToString(value);
  }
  return text;
}

void PrintTo(const SpreadCase& c, std::ostream* os) {
  *os << "{" << values_of(c) << "}";
}

class SpreadOf : public testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadOf, GivesTheMedianAndTheExtremes) {
  const Spread spread = spread_of(GetParam().values);
  EXPECT_EQ(spread.median, GetParam().median);
  EXPECT_EQ(spread.min, GetParam().min);
  EXPECT_EQ(spread.max, GetParam().max);
}

// One value, an odd count out of order, an even count, and an outlier. The middle pair of 1, 2, 3,
// 4 is 2 and 3, hence 2.5; the single 100 moves the maximum but not the median.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadOf,
    testing::Values(SpreadCase{{7}, 7, 7, 7}, SpreadCase{{9, 1, 5}, 5, 1, 9},
                    SpreadCase{{4, 1, 2, 3}, 2.5, 1, 4}, SpreadCase{{3, 3, 100, 3, 3}, 3, 3, 100}),
    [](const testing::TestParamInfo<SpreadCase>& info) {
      // "Of" first: a name of digits alone would read as an index to CMake's test discovery.
      std::string name = "Of_" + values_of(info.param);
      // Test names may hold only letters, digits and underscores, so {9, 1, 5} becomes Of_9_1_5.
      // The cast is needed because isalnum is undefined for a negative char.
      std::replace_if(
          name.begin(), name.end(),
          [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
      return name;
    });

ReportLine timed(std::uint64_t size, std::uint64_t ticks, std::uint64_t megabytes_per_second) {
  return {size, ticks, megabytes_per_second};
}

ReportLine size_only(std::uint64_t size) {
  return {size, std::nullopt, std::nullopt};
}

RunRecord run_of(const std::string& heap, int run, std::vector<ReportLine> lines,
                 std::optional<std::uint64_t> refused = std::nullopt) {
  ParsedReport report;
  report.lines = std::move(lines);
  report.refused_block_size = refused;
  RunRecord record;
  record.heap = heap;
  record.run = run;
  record.report = std::move(report);
  return record;
}

TEST(Summarize, CountsCompletedTimedAndRefusedRunsPerHeapAndSize) {
  const std::vector<RunRecord> runs = {
      run_of("a", 1, {size_only(1), timed(2, 4, 10)}),
      run_of("a", 2, {size_only(1), timed(2, 2, 20)}),
      run_of("a", 3, {size_only(1)}, 2),
      run_of("b", 1, {timed(1, 1, 30)}, 2),
  };
  const std::vector<SizeSummary> summaries = summarize({"b", "a"}, runs);
  ASSERT_EQ(summaries.size(), 4U);

  // Heaps in the order asked for, sizes smallest first.
  EXPECT_EQ(summaries[0].heap, "b");
  EXPECT_EQ(summaries[0].block_size, 1U);
  EXPECT_EQ(summaries[1].heap, "b");
  EXPECT_EQ(summaries[1].block_size, 2U);
  // No run of b has a line for size 2, yet its refusal there is enough to make a summary.
  EXPECT_EQ(summaries[1].completed_runs, 0);
  EXPECT_EQ(summaries[1].refused_runs, 1);
  EXPECT_FALSE(summaries[1].ticks.has_value());

  const SizeSummary& a1 = summaries[2];
  EXPECT_EQ(a1.completed_runs, 3);
  EXPECT_EQ(a1.timed_runs, 0);
  ASSERT_TRUE(a1.ticks.has_value());
  EXPECT_EQ(a1.ticks->max, 0) << "a cycle under one tick counts as 0 ticks";
  EXPECT_FALSE(a1.megabytes_per_second.has_value()) << "and has no throughput";

  const SizeSummary& a2 = summaries[3];
  EXPECT_EQ(a2.completed_runs, 2);
  EXPECT_EQ(a2.timed_runs, 2);
  EXPECT_EQ(a2.refused_runs, 1);
  // The two timed runs took 4 and 2 ticks, so the median is their mean, 3; likewise 10 and 20 give
  // 15.
  EXPECT_EQ(a2.ticks->median, 3);
  EXPECT_EQ(a2.megabytes_per_second->median, 15);
  EXPECT_EQ(a2.megabytes_per_second->min, 10);
  EXPECT_EQ(a2.megabytes_per_second->max, 20);
}

}  // namespace
