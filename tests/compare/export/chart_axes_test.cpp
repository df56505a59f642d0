// What the charts' axes and data say: labels that do not run into each other, an x range that
// ends at the sizes drawn, and the time-per-cycle chart's points only where a mean is pinned down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/export/cycle_time_chart.h"
#include "compare/export/gnuplot.h"
#include "compare/export/relative_chart.h"

namespace {

// Thirty-two labels in 1000 pixels read "32 B64 B".
TEST(ChartAxes, LabelEveryOtherSizeAndMarkTheRest) {
  const std::string tics = size_tics();
  EXPECT_NE(tics.find("\"1 B\" 1,"), std::string::npos) << tics;
  EXPECT_NE(tics.find("\"4 B\" 4,"), std::string::npos) << tics;
  EXPECT_EQ(tics.find("\"32 B\""), std::string::npos) << tics;
  EXPECT_NE(tics.find("\"\" 32 1,"), std::string::npos) << tics;
  EXPECT_NE(tics.find("\"1 GiB\" 1073741824"), std::string::npos) << tics;
  EXPECT_NE(tics.find("\"\" 2147483648 1)"), std::string::npos) << tics;
}

// The relative chart once ended at a tic past its last size, an empty 512 KiB.
TEST(ChartAxes, TheRelativeChartEndsAtItsSizes) {
  Analysis analysis;
  analysis.heaps = {"glibc", "tcmalloc"};
  analysis.baseline = "glibc";
  analysis.verdicts.push_back(
      {"tcmalloc", {{262144, Verdict::FASTER, SpeedRatio{2, 1.8, 2.2}, std::nullopt}}, ""});
  const std::string script = relative_chart_script(analysis, "d", "s", "p");
  EXPECT_NE(script.find("set autoscale xfix\n"), std::string::npos) << script;
}

SizeSummary at(std::uint64_t size, std::optional<TimeEstimate> nanoseconds,
               std::optional<TimeEstimate> ticks) {
  SizeSummary s;
  s.heap = "glibc";
  s.block_size = size;
  s.completed_runs = s.timed_runs = 10;
  s.mean_nanoseconds = nanoseconds;
  s.mean_ticks = ticks;
  return s;
}

TEST(CycleTimeChart, DrawsEachPinnedDownMeanInNanosecondsFromTheClockThatServes) {
  const TimeEstimate unrounded{200, 180, 220, 10, true, 0};
  const TimeEstimate unresolved{0.2, 0, 0.5, 10, false, 40};
  const TimeEstimate ticks{4, 3.8, 4.2, 10, true, 0};
  const std::vector<SizeSummary> summaries = {
      at(16, unrounded, unresolved), at(32, std::nullopt, unresolved),
      at(64, unrounded, unresolved), at(4194304, std::nullopt, ticks)};
  EXPECT_EQ(cycle_time_chart_data({"glibc"}, summaries),
            "# glibc\n"
            "16 200 180 220\n"
            "\n"
            "64 200 180 220\n"
            "\n"
            "4194304 4000000 3800000 4200000\n"
            "\n\n");
  EXPECT_EQ(cycle_time_chart_gap({"glibc"}, summaries), "");
  EXPECT_EQ(cycle_time_chart_gap({"glibc"}, {at(32, std::nullopt, unresolved)}),
            "no heap's mean time is pinned down at any block size yet");
  const std::string script = cycle_time_chart_script({"glibc"}, "over 10 runs", "d", "s", "p");
  EXPECT_NE(script.find("set logscale y 10"), std::string::npos);
  EXPECT_NE(script.find("'1 us' 1000, '10 us' 10000"), std::string::npos) << script;
  EXPECT_NE(script.find("'over 10 runs'"), std::string::npos) << script;
}

}  // namespace
