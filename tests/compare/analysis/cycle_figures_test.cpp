// The figures shown for un-rounded cycle times rest on the verdict's own estimate: each heap's
// time is the geometric mean, the ratio shown is the quotient of the two times, and a time is
// marked unresolved exactly where the verdict could not bound its ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/export/cycle_time.h"
#include "compare/export/side_by_side.h"

namespace {

constexpr std::uint64_t SIZE = 16;

struct Shape {
  std::string what;
  std::vector<double> baseline;  // one cycle per run, in ns
  std::vector<double> heap;
};

void PrintTo(const Shape& s, std::ostream* out) {
  *out << s.what;
}

std::vector<RunRecord> runs_of(const Shape& shape) {
  std::vector<RunRecord> runs;
  const auto add = [&](const std::string& heap, const std::vector<double>& cycles) {
    for (std::size_t r = 0; r < cycles.size(); ++r) {
      RunRecord run;
      run.heap = heap;
      run.run = static_cast<int>(r) + 1;
      run.report.lines = {{SIZE, std::nullopt, std::nullopt}};
      run.cycle_nanoseconds = {cycles[r]};
      runs.push_back(run);
    }
  };
  add("glibc", shape.baseline);
  add("tcmalloc", shape.heap);
  return runs;
}

double geometric_mean(const std::vector<double>& values) {
  double logs = 0;
  for (const double v : values) {
    logs += std::log(v);
  }
  return std::exp(logs / static_cast<double>(values.size()));
}

const SizeSummary& summary_of_heap(const Analysis& analysis, const std::string& heap) {
  for (const SizeSummary& s : analysis.summaries) {
    if (s.heap == heap) {
      return s;
    }
  }
  throw std::out_of_range(heap);
}

class CycleFigures : public testing::TestWithParam<Shape> {};

TEST_P(CycleFigures, AgreeWithTheVerdict) {
  const Analysis analysis = analyse({"glibc", "tcmalloc"}, "glibc", runs_of(GetParam()));
  const SizeVerdict& verdict = analysis.verdicts.at(0).by_size.at(0);
  ASSERT_EQ(verdict.clock, Clock::NANOSECONDS);
  ASSERT_TRUE(verdict.ratio);
  const CycleTime baseline = *cycle_time_of(summary_of_heap(analysis, "glibc"));
  const CycleTime heap = *cycle_time_of(summary_of_heap(analysis, "tcmalloc"));
  EXPECT_NEAR(baseline.nanoseconds, geometric_mean(GetParam().baseline), 1e-9);
  EXPECT_NEAR(heap.nanoseconds, geometric_mean(GetParam().heap), 1e-9);
  EXPECT_NEAR(baseline.nanoseconds / heap.nanoseconds, verdict.ratio->ratio, 1e-12)
      << "the ratio shown is the quotient of its own columns";
  EXPECT_NEAR(verdict.baseline_time->ticks, baseline.nanoseconds, 1e-9);
  EXPECT_NEAR(verdict.heap_time->ticks, heap.nanoseconds, 1e-9);
  // The interval is the one on the logs: symmetric about the estimate on the log scale.
  EXPECT_NEAR(std::log(heap.high_nanoseconds / heap.nanoseconds),
              std::log(heap.nanoseconds / heap.low_nanoseconds), 1e-9);
  EXPECT_TRUE(baseline.resolved && heap.resolved) << "a bounded verdict's times are no '~'";

  const Table table = side_by_side(analysis);
  ASSERT_EQ(table.rows.size(), 1U);
  for (const std::string& cell : table.rows[0].cells) {
    EXPECT_NE(cell, "~") << "a '~' beside a ratio the verdict bounded";
  }
  EXPECT_NE(table.legend.find("geometric mean"), std::string::npos) << table.legend;
}

// tcmalloc at 16 B: a floor near 180 ns with a first use of 30x now and then, so that the
// arithmetic mean's interval was wider than half of it while the logs called 1.16x.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CycleFigures,
    testing::Values(Shape{"first use now and then",
                          {210, 205, 215, 6500, 208, 212, 206, 214, 209, 7100},
                          {180, 176, 184, 179, 5900, 181, 178, 183, 177, 182}},
                    Shape{"heavy right tail",
                          {400, 420, 390, 1200, 410, 2500, 405, 415, 398, 900},
                          {300, 310, 305, 295, 2900, 302, 308, 299, 640, 301}},
                    Shape{"ties", {200, 200, 200, 200, 200}, {100, 100, 100, 100, 100}}));

// Under FEWEST_RUNS the verdict is too few runs, and the time is marked so too.
TEST(CycleFiguresFewRuns, AreUnresolvedWhereTheVerdictHasTooFewRuns) {
  const Analysis analysis =
      analyse({"glibc", "tcmalloc"}, "glibc", runs_of({"few", {200, 210, 190}, {100, 110, 90}}));
  EXPECT_EQ(analysis.verdicts.at(0).by_size.at(0).verdict, Verdict::TOO_FEW_RUNS);
  const CycleTime heap = *cycle_time_of(summary_of_heap(analysis, "tcmalloc"));
  EXPECT_FALSE(heap.resolved);
  EXPECT_EQ(heap.more_runs_needed, FEWEST_RUNS - 3);
}

}  // namespace
