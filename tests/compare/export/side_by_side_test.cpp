#include "compare/export/side_by_side.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/analysis/verdict_line.h"

namespace {

SizeSummary summary(const std::string& heap, std::uint64_t size, double median_ticks,
                    std::optional<double> median_mb_per_s, int runs = 5) {
  SizeSummary s;
  s.heap = heap;
  s.block_size = size;
  s.completed_runs = runs;
  s.timed_runs = median_mb_per_s ? runs : 0;
  s.ticks = Spread{median_ticks, median_ticks, median_ticks};
  if (median_mb_per_s) {
    s.megabytes_per_second = Spread{*median_mb_per_s, *median_mb_per_s, *median_mb_per_s};
  }
  return s;
}

SizeSummary refused(const std::string& heap, std::uint64_t size) {
  SizeSummary s;
  s.heap = heap;
  s.block_size = size;
  s.refused_runs = 5;
  return s;
}

constexpr std::uint64_t MIB = 1 << 20;

// glibc and tcmalloc at 1 and 2 MiB (too fast for the clock), 4 MiB and 8 MiB (tcmalloc
// faster, then no clear difference), and 16 MiB refused by both. The baseline is named second.
Analysis two_heaps() {
  Analysis analysis;
  analysis.heaps = {"tcmalloc", "glibc"};
  analysis.baseline = "glibc";
  analysis.summaries = {
      summary("tcmalloc", MIB, 0, std::nullopt),
      summary("tcmalloc", 2 * MIB, 1, 2000),
      summary("tcmalloc", 4 * MIB, 6, 667),
      summary("tcmalloc", 8 * MIB, 12, 667),
      refused("tcmalloc", 16 * MIB),
      summary("glibc", MIB, 1, 1000),
      summary("glibc", 2 * MIB, 2, 1000),
      summary("glibc", 4 * MIB, 12, 333),
      summary("glibc", 8 * MIB, 12, 667),
      refused("glibc", 16 * MIB),
  };
  HeapVerdict tcmalloc{"tcmalloc", {}, "tcmalloc: a line"};
  tcmalloc.by_size = {
      {MIB, Verdict::TOO_COARSE, std::nullopt, std::nullopt},
      {2 * MIB, Verdict::TOO_COARSE, std::nullopt, std::nullopt},
      {4 * MIB, Verdict::FASTER, SpeedRatio{2.0, 1.8, 2.2}, RankTest{0, 0.008, true}},
      {8 * MIB, Verdict::NO_CLEAR_DIFFERENCE, SpeedRatio{1.0, 0.9, 1.1}, RankTest{12, 0.6, true}},
  };
  analysis.verdicts = {tcmalloc};
  return analysis;
}

TEST(SideBySide, PutsTheBaselineFirstFoldsTheSizesUnderTheClockAndMarksEachRatio) {
  const Table table = side_by_side(two_heaps());
  EXPECT_EQ(table.header,
            (std::vector<std::string>{"block size", "glibc MB/s", "tcmalloc MB/s", "vs glibc"}));
  ASSERT_EQ(table.rows.size(), 4U);
  EXPECT_EQ(table.rows[0].size, "1 MiB - 2 MiB");
  EXPECT_TRUE(table.rows[0].cells.empty());
  EXPECT_EQ(table.rows[0].note, "under the clock's resolution (every median under 5 ticks)");
  EXPECT_EQ(table.rows[1].cells, (std::vector<std::string>{"333", "667", "2.00x +"}));
  EXPECT_EQ(table.rows[2].cells, (std::vector<std::string>{"667", "667", "1.00x ="}));
  EXPECT_EQ(table.rows[3].size, "16 MiB");
  EXPECT_EQ(table.rows[3].cells, (std::vector<std::string>{"refused", "refused", ""}));
}

TEST(SideBySide, AlignsTheTextTableInColumns) {
  const std::string text = table_text(side_by_side(two_heaps()));
  EXPECT_EQ(text.substr(0, text.find("\n\n")),
            "block size     glibc MB/s  tcmalloc MB/s  vs glibc\n"
            "1 MiB - 2 MiB  under the clock's resolution (every median under 5 ticks)\n"
            "4 MiB                 333            667   2.00x +\n"
            "8 MiB                 667            667   1.00x =\n"
            "16 MiB            refused        refused");
  EXPECT_NE(text.find("+ faster, - slower, = no clear difference"), std::string::npos);
}

TEST(SideBySide, MakesAMarkdownTableWithTheSameCellsOnEveryRow) {
  Analysis analysis = two_heaps();
  analysis.heaps[0] = "tc_malloc";
  analysis.verdicts[0].heap = "tc_malloc";
  for (SizeSummary& s : analysis.summaries) {
    if (s.heap == "tcmalloc") {
      s.heap = "tc_malloc";
    }
  }
  const std::string markdown = table_markdown(side_by_side(analysis));
  EXPECT_EQ(markdown,
            "| block size | glibc MB/s | tc\\_malloc MB/s | vs glibc |\n"
            "| :--- | ---: | ---: | ---: |\n"
            "| 1 MiB - 2 MiB | under the clock's resolution (every median under 5 ticks) |||\n"
            "| 4 MiB | 333 | 667 | 2.00x + |\n"
            "| 8 MiB | 667 | 667 | 1.00x = |\n"
            "| 16 MiB | refused | refused |  |\n");
}

}  // namespace
