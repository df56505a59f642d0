// The time per cycle where people look: in the unit that fits, from the un-rounded readings
// where every run has them, and every table saying which clock each figure came from.
#include "compare/export/cycle_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/export/side_by_side.h"

namespace {

struct DurationCase {
  double nanoseconds;
  std::string text;
};

class Durations : public testing::TestWithParam<DurationCase> {};

TEST_P(Durations, ReadInTheUnitThatFitsWithThreeFigures) {
  EXPECT_EQ(duration_text(GetParam().nanoseconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Durations,
    testing::Values(DurationCase{0, "0 ns"}, DurationCase{190.4, "190 ns"},
                    DurationCase{999.4, "999 ns"}, DurationCase{999.6, "1.00 us"},
                    DurationCase{7020, "7.02 us"}, DurationCase{41300, "41.3 us"},
                    DurationCase{99960, "100 us"}, DurationCase{4.1e6, "4.10 ms"},
                    DurationCase{999.7e6, "1.00 s"}, DurationCase{12.5e9, "12.5 s"}));

constexpr std::uint64_t KIB = 1024;

TimeEstimate estimate(double mean) {
  return TimeEstimate{mean, mean * 0.9, mean * 1.1, 10, true, 0};
}

// A size with tick means only, or with the un-rounded mean beside them.
SizeSummary at(const std::string& heap, std::uint64_t size, double ticks,
               std::optional<double> nanoseconds) {
  SizeSummary s;
  s.heap = heap;
  s.block_size = size;
  s.completed_runs = 10;
  s.timed_runs = 10;
  s.mean_ticks = estimate(ticks);
  if (nanoseconds) {
    s.mean_nanoseconds = estimate(*nanoseconds);
  }
  return s;
}

TEST(CycleTime, TakesTheUnroundedMeanWhereThereIsOneAndTheTicksOtherwise) {
  const CycleTime unrounded = *cycle_time_of(at("glibc", 64, 0, 210.0));
  EXPECT_EQ(unrounded.clock, Clock::NANOSECONDS);
  EXPECT_DOUBLE_EQ(unrounded.nanoseconds, 210);
  const CycleTime ticks = *cycle_time_of(at("glibc", 4096 * KIB, 3.5, std::nullopt));
  EXPECT_EQ(ticks.clock, Clock::TICKS);
  EXPECT_DOUBLE_EQ(ticks.nanoseconds, 3.5e6);
  EXPECT_DOUBLE_EQ(ticks.high_nanoseconds, 3.85e6);
  EXPECT_FALSE(cycle_time_of(SizeSummary{}).has_value());
  EXPECT_DOUBLE_EQ(megabytes_per_second_of(KIB * KIB, 1e9), 1);
}

Analysis one_heap(std::vector<SizeSummary> summaries) {
  Analysis analysis;
  analysis.heaps = {"glibc"};
  analysis.baseline = "glibc";
  analysis.summaries = std::move(summaries);
  return analysis;
}

// Which clock served is in the legend, and where both served, each tick figure is marked: a
// whole-millisecond mean beside un-rounded ones is not the same kind of figure.
TEST(CycleTime, TheTableSaysWhichClockEachTimeCameFrom) {
  const Table unrounded = side_by_side(one_heap({at("glibc", 64, 0, 210.0)}));
  ASSERT_EQ(unrounded.rows.size(), 1U);
  EXPECT_EQ(unrounded.rows[0].cells, (std::vector<std::string>{"210 ns", "291"}));
  EXPECT_NE(unrounded.legend.find("from the program's un-rounded clock readings."),
            std::string::npos)
      << unrounded.legend;
  EXPECT_EQ(unrounded.legend.find("tick"), std::string::npos) << unrounded.legend;

  const Table ticks = side_by_side(one_heap({at("glibc", 4096 * KIB, 4, std::nullopt)}));
  EXPECT_EQ(ticks.rows[0].cells, (std::vector<std::string>{"4.00 ms", "1000"}));
  EXPECT_NE(ticks.legend.find("from the program's whole-millisecond ticks."), std::string::npos)
      << ticks.legend;

  const Table mixed =
      side_by_side(one_heap({at("glibc", 64, 0, 210.0), at("glibc", 4096 * KIB, 4, std::nullopt)}));
  ASSERT_EQ(mixed.rows.size(), 2U);
  EXPECT_EQ(mixed.rows[0].cells[0], "210 ns");
  EXPECT_EQ(mixed.rows[1].cells[0], "4.00 ms*");
  EXPECT_NE(mixed.legend.find("marked * from its whole-millisecond ticks"), std::string::npos)
      << mixed.legend;
}

// Under --precision sizes had 55 to 776 runs while the chart said "10 runs per heap".
TEST(CycleTime, SaysTheRunCountAsItWasAtEverySize) {
  SizeSummary few = at("glibc", 64, 0, 200.0);
  few.completed_runs = 55;
  SizeSummary many = at("glibc", 128, 0, 200.0);
  many.completed_runs = 776;
  SizeSummary other = at("other", 128, 0, 200.0);
  other.completed_runs = 3;
  EXPECT_EQ(runs_words({"glibc"}, {few, many, other}), "55 to 776 runs per heap and size");
  EXPECT_EQ(runs_words({"glibc"}, {many}), "776 runs per heap");
  many.completed_runs = 1;
  EXPECT_EQ(runs_words({"glibc"}, {many}), "1 run per heap");
}

}  // namespace
