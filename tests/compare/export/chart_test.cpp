#include "compare/export/chart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t MIB = 1 << 20;

// A size at which the medians of MB/s and of the mean time part: the table and the chart take
// the mean, counting a cycle under one tick as 0.
SizeSummary with_mean(const std::string& heap, std::uint64_t size, TimeEstimate mean,
                      int timed_runs) {
  SizeSummary s;
  s.heap = heap;
  s.block_size = size;
  s.completed_runs = static_cast<int>(mean.runs);
  s.timed_runs = timed_runs;
  s.ticks = Spread{1, 0, 2};
  s.megabytes_per_second = Spread{9999, 9000, 99999};  // a median of MB/s, no longer charted
  s.mean_ticks = mean;
  return s;
}

TEST(ChartData, PlotsTheMegabytesPerSecondOfTheMeanTimeWithItsInterval) {
  const std::vector<SizeSummary> summaries = {
      // 1 MiB in a mean of 0.5 ticks (some runs read 0) pinned down over many runs: charted,
      // where the median of the timed runs alone once was not.
      with_mean("glibc", MIB, {0.5, 0.4, 0.625, 200, true, 0}, 100),
      // Not resolved: left out, the line broken there.
      with_mean("glibc", 2 * MIB, {2, 0, 5, 4, false, 30}, 4),
      with_mean("glibc", 4 * MIB, {8, 4, 16, 4, true, 0}, 4),
      with_mean("glibc", 8 * MIB, {8, 4, 16, 4, true, 0}, 4),
      // Too few runs to resolve a mean (so none anywhere): the mean where every run took a
      // tick, with no band, its interval reaching to infinity; left out where one read 0.
      with_mean("jemalloc", MIB, {0.5, 0, 7, 2, false, 8}, 1),
      with_mean("jemalloc", 2 * MIB, {4, 0, 40, 2, false, 8}, 2),
  };
  EXPECT_EQ(chart_data({"glibc", "jemalloc"}, summaries),
            "# glibc\n"
            "1048576 2000 1600 2500\n"
            "\n"
            "4194304 500 250 1000\n"
            "8388608 1000 500 2000\n"
            "\n\n"
            "# jemalloc\n"
            "2097152 500 500 500\n"
            "\n\n");
}

TEST(ChartScript, SaysTheLineIsTheMeanAndTheBandItsInterval) {
  const std::string script =
      chart_script({"glibc"}, "mean time of 9 runs per heap", 2500, "d", "s", "p");
  EXPECT_NE(script.find("the block size over the mean time of 9 runs per heap; the band, its 95% "
                        "confidence interval, where there are 4 runs or more"),
            std::string::npos)
      << script;
  EXPECT_EQ(script.find("median"), std::string::npos) << script;
}

}  // namespace
