/*
 * Checks that the table, its text and Markdown forms and the verdict lines agree about the same
 * runs. The layout tests build an Analysis by hand in two_heaps() and look at column order, folded
 * sizes, marks and alignment. The other tests make run records with run_of(), refusing_at() and
 * line_of(), pass them through analyse() and compare the cells with figures that can be worked out
 * from the ticks. In both groups side_by_side() turns the Analysis into a Table, which the layout
 * tests also print through table_text() and table_markdown().
 */
#include "compare/export/side_by_side.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "compare/analysis/verdict_line.h"
#include "tests/support/test_names.h"

namespace {

// The three values of a spread are the same number, so an expected cell does not depend on which
// of them is printed. Without a rate no run counts as timed, although all count as completed: the
// size ran but was too fast to time.
SizeSummary summary(const std::string& heap, std::uint64_t size, double median_ticks,
                    std::optional<double> median_mb_per_s, int runs = 5) {
  SizeSummary s;
  s.heap = heap;
  s.block_size = size;
  s.completed_runs = runs;
  s.timed_runs = median_mb_per_s ? runs : 0;
  s.ticks = Spread{median_ticks, median_ticks, median_ticks};
  // Under 5 ticks these sizes stand for means not yet pinned down, 24 more runs short.
  s.mean_ticks = TimeEstimate{median_ticks,       median_ticks * 0.9,
                              median_ticks * 1.1, static_cast<std::size_t>(runs),
                              median_ticks >= 5,  median_ticks >= 5 ? 0U : 24U};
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
  // The baseline stands second in heaps, so a table that merely kept this order would fail. Ratios
  // are the baseline's ticks over the heap's: 12 / 6 = 2.0 at 4 MiB and 12 / 12 = 1.0 at 8 MiB.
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
  // There is no entry for 16 MiB, which both heaps refuse, and the ratio cell of that row is
  // expected to be empty. The 24 that ends the first two entries is the number of further runs
  // that summary() gives as well, and it turns up in the folded row's note.
  tcmalloc.by_size = {
      {MIB, Verdict::TOO_COARSE, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, 24},
      {2 * MIB, Verdict::TOO_COARSE, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, 24},
      {4 * MIB, Verdict::FASTER, SpeedRatio{2.0, 1.8, 2.2}, RankTest{0, 0.008, true}},
      {8 * MIB, Verdict::NO_CLEAR_DIFFERENCE, SpeedRatio{1.0, 0.9, 1.1}, RankTest{12, 0.6, true}},
  };
  analysis.verdicts = {tcmalloc};
  return analysis;
}

TEST(SideBySide, PutsTheBaselineFirstFoldsTheSizesUnderTheClockAndMarksEachRatio) {
  const Table table = side_by_side(two_heaps());
  EXPECT_EQ(table.header, (std::vector<std::string>{"block size", "glibc time", "glibc MB/s",
                                                    "tcmalloc time", "tcmalloc MB/s", "vs glibc"}));
  ASSERT_EQ(table.rows.size(), 4U);
  EXPECT_EQ(table.rows[0].size, "1 MiB - 2 MiB");
  EXPECT_TRUE(table.rows[0].cells.empty());
  EXPECT_EQ(
      table.rows[0].note,
      "too coarse: no heap's mean time within 50% yet (about 24 more runs each would judge 2 MiB)");
  // Times show three digits whatever their size, 12 ticks as 12.0 ms and 6 as 6.00 ms. The rates
  // follow from the ticks: 4 * 1000 / 12 = 333 and 4 * 1000 / 6 = 667.
  EXPECT_EQ(table.rows[1].cells,
            (std::vector<std::string>{"12.0 ms", "333", "6.00 ms", "667", "2.00x +"}));
  EXPECT_EQ(table.rows[2].cells,
            (std::vector<std::string>{"12.0 ms", "667", "12.0 ms", "667", "1.00x ="}));
  EXPECT_EQ(table.rows[3].size, "16 MiB");
  EXPECT_EQ(table.rows[3].cells,
            (std::vector<std::string>{"refused", "refused", "refused", "refused", ""}));
}

TEST(SideBySide, AlignsTheTextTableInColumns) {
  const std::string text = table_text(side_by_side(two_heaps()));
  // The comparison stops at the first blank line, which separates the table from its legend. The
  // folded note runs on past the columns without widening them.
  EXPECT_EQ(
      text.substr(0, text.find("\n\n")),
      "block size     glibc time  glibc MB/s  tcmalloc time  tcmalloc MB/s  vs glibc\n"
      "1 MiB - 2 MiB  too coarse: no heap's mean time within 50% yet (about 24 more runs each "
      "would judge 2 MiB)\n"
      "4 MiB             12.0 ms         333        6.00 ms            667   2.00x +\n"
      "8 MiB             12.0 ms         667        12.0 ms            667   1.00x =\n"
      "16 MiB            refused     refused        refused        refused");
  EXPECT_NE(text.find("+ faster, - slower"), std::string::npos);
}

TEST(SideBySide, MakesAMarkdownTableWithTheSameCellsOnEveryRow) {
  Analysis analysis = two_heaps();
  // The name ties the heap list, the verdicts and the summaries together, so it has to change in
  // all three to remain one heap. The underscore is the point: Markdown can read it as emphasis,
  // and the header must show it behind a backslash.
  analysis.heaps[0] = "tc_malloc";
  analysis.verdicts[0].heap = "tc_malloc";
  for (SizeSummary& s : analysis.summaries) {
    if (s.heap == "tcmalloc") {
      s.heap = "tc_malloc";
    }
  }
  const std::string markdown = table_markdown(side_by_side(analysis));
  // The folded row closes with five bars: one ends the note and four end empty cells, which
  // together with the size makes the 6 cells of the header.
  EXPECT_EQ(markdown,
            "| block size | glibc time | glibc MB/s | tc\\_malloc time | tc\\_malloc MB/s | vs "
            "glibc |\n"
            "| :--- | ---: | ---: | ---: | ---: | ---: |\n"
            "| 1 MiB - 2 MiB | too coarse: no heap's mean time within 50% yet (about 24 more runs "
            "each would judge 2 MiB) |||||\n"
            "| 4 MiB | 12.0 ms | 333 | 6.00 ms | 667 | 2.00x + |\n"
            "| 8 MiB | 12.0 ms | 667 | 12.0 ms | 667 | 1.00x = |\n"
            "| 16 MiB | refused | refused | refused | refused |  |\n");
}

RunRecord run_of(const std::string& heap, int run, std::vector<ReportLine> lines) {
  RunRecord record;
  record.heap = heap;
  record.run = run;
  record.report.lines = std::move(lines);
  return record;
}

// The line heapsweep prints for a size and its ticks, MB/s by its own rounding.
ReportLine line_of(std::uint64_t size, std::uint64_t ticks) {
  if (ticks == 0) {
    return {size, std::nullopt, std::nullopt};
  }
  // A tick counts as one millisecond: 4 MiB in 6 ticks is 4 * 1000 / 6 = 666.7, rounded to 667.
  // The size is cast first so that the division is not done in whole numbers.
  const auto rate = static_cast<std::uint64_t>(
      std::llround(static_cast<double>(size) / MIB * 1000 / static_cast<double>(ticks)));
  return {size, ticks, rate};
}

// Four runs each, through analyse(): at 4 MiB glibc reads 5, 6, 8, 9 ticks and tcmalloc 2, 2, 3,
// 3. Medians of MB/s would give (800 + 667) / 2 = 733 and 1667, but the ratio of median ticks
// 7 / 2.5: the columns disagreed with their ratio. Now both columns and the ratio are of the means,
// 7 and 2.5 ticks: 571 and 1600 MB/s, and 2.80x, their quotient. At 1 MiB every reading is 0 or 1:
// not pinned down in four runs, folded in the words of the verdict line, with its count.
TEST(SideBySide, TakesTheMegabytesPerSecondAndTheRatioFromTheSameMeans) {
  const std::vector<std::uint64_t> glibc = {5, 6, 8, 9};
  const std::vector<std::uint64_t> tcmalloc = {2, 2, 3, 3};
  const std::vector<std::uint64_t> coarse = {0, 1, 0, 0};
  std::vector<RunRecord> runs;
  for (int i = 0; i < 4; ++i) {
    const auto k = static_cast<std::size_t>(i);
    runs.push_back(run_of("glibc", i + 1, {line_of(MIB, coarse[k]), line_of(4 * MIB, glibc[k])}));
    // The coarse readings are taken in reverse, so the single 1 falls in run 2 for glibc and in
    // run 3 for tcmalloc, while both heaps have the same set of values.
    runs.push_back(
        run_of("tcmalloc", i + 1, {line_of(MIB, coarse[3 - k]), line_of(4 * MIB, tcmalloc[k])}));
  }
  const Analysis analysis = analyse({"glibc", "tcmalloc"}, "glibc", runs);
  const Table table = side_by_side(analysis);
  ASSERT_EQ(table.rows.size(), 2U);
  EXPECT_EQ(table.rows[1].cells,
            (std::vector<std::string>{"7.00 ms", "571", "2.50 ms", "1600", "2.80x +"}));
  const std::string& line = analysis.verdicts.at(0).line;
  EXPECT_NE(table.rows[0].note.find("too coarse"), std::string::npos) << table.rows[0].note;
  // The same phrase is looked for in the table's note and in the verdict line, so the two cannot
  // drift apart in wording or count.
  const std::string need = "about 20 more runs each would judge 1 MiB";
  EXPECT_NE(table.rows[0].note.find(need), std::string::npos) << table.rows[0].note;
  EXPECT_NE(line.find("too coarse below 4 MiB"), std::string::npos) << line;
  EXPECT_NE(line.find(need), std::string::npos) << line;
}

RunRecord refusing_at(const std::string& heap, int run, std::vector<ReportLine> lines,
                      std::uint64_t refused_size) {
  RunRecord record = run_of(heap, run, std::move(lines));
  record.report.refused_block_size = refused_size;
  record.report.refusal = "malloc(): #12. Cannot allocate memory";
  return record;
}

// Through analyse(), a row per case: which heap refused where in its four runs, and the marks
// and words that follow. A size refused in some runs and completed in others is judged on the
// completed ones, as any size with runs missing.
struct RefusalCase {
  std::string what;
  std::vector<std::uint64_t> glibc_refuses;  // per run, the size refused; 0 for none
  std::vector<std::uint64_t> tcmalloc_refuses;
  std::vector<std::string> cells_at_8_mib;
  std::string line;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.what;
}

class SideBySideRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(SideBySideRefusals, MarksASizeRefusedInEveryRun) {
  std::vector<RunRecord> runs;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto run = static_cast<int>(k + 1);
    // The names are made std::string so that the comparison with "glibc" below compares text and
    // not pointers.
    for (const auto& [heap, refuses] :
         {std::pair{std::string("glibc"), GetParam().glibc_refuses},
          std::pair{std::string("tcmalloc"), GetParam().tcmalloc_refuses}}) {
      std::vector<ReportLine> lines;
      // A run that refuses 8 MiB reports just 4 MiB. A refused size of 0 is never equal to a size
      // in this loop, so such a run reports both.
      for (std::uint64_t size = 4 * MIB; size <= 8 * MIB && size != refuses[k]; size *= 2) {
        // The readings are 40 to 43 ticks for glibc and 20 to 23 for tcmalloc, at both sizes.
        // Their means are 41.5 and 21.5, hence 1.93x, and at 8 MiB the rates are 8000 / 41.5 = 193
        // and 8000 / 21.5 = 372 MB/s.
        lines.push_back(line_of(size, heap == "glibc" ? 40 + k : 20 + k));
      }
      runs.push_back(refuses[k] == 0 ? run_of(heap, run, lines)
                                     : refusing_at(heap, run, lines, refuses[k]));
    }
  }
  const Analysis analysis = analyse({"glibc", "tcmalloc"}, "glibc", runs);
  const Table table = side_by_side(analysis);
  ASSERT_EQ(table.rows.size(), 2U);
  EXPECT_EQ(table.rows[1].size, "8 MiB");
  EXPECT_EQ(table.rows[1].cells, GetParam().cells_at_8_mib);
  EXPECT_EQ(analysis.verdicts.at(0).line, GetParam().line);
  EXPECT_NE(table.legend.find("x refused (every run of the heap, or of glibc, refused this size"),
            std::string::npos)
      << table.legend;
}

constexpr std::uint64_t REFUSED_8 = 8 * MIB;

// The three cases share their 4 MiB readings, so the verdict lines begin alike and differ in what
// they say of 8 MiB. In the last one runs 1 and 3 of tcmalloc refuse, which leaves two completed
// runs of the four needed and gives "about 2 more runs".
INSTANTIATE_TEST_SUITE_P(
    Cases, SideBySideRefusals,
    testing::Values(
        RefusalCase{"the heap refused in every run",
                    {0, 0, 0, 0},
                    {REFUSED_8, REFUSED_8, REFUSED_8, REFUSED_8},
                    {"41.5 ms", "193", "refused", "refused", "x"},
                    "tcmalloc: 1.93x faster than glibc at 4 MiB (95% CI 1.78-2.11); refused at "
                    "8 MiB"},
        RefusalCase{"the baseline refused in every run",
                    {REFUSED_8, REFUSED_8, REFUSED_8, REFUSED_8},
                    {0, 0, 0, 0},
                    {"refused", "refused", "21.5 ms", "372", "x"},
                    "tcmalloc: 1.93x faster than glibc at 4 MiB (95% CI 1.78-2.11); glibc refused "
                    "at 8 MiB"},
        // Two runs of tcmalloc completed 8 MiB: too few, as before, not refused.
        RefusalCase{"the heap refused in some runs",
                    {0, 0, 0, 0},
                    {REFUSED_8, 0, REFUSED_8, 0},
                    {"41.5 ms", "193", "?", "?", "?"},
                    "tcmalloc: 1.93x faster than glibc at 4 MiB (95% CI 1.78-2.11); too few runs "
                    "at 8 MiB (about 2 more runs each would judge 8 MiB)"}),
    NameFromWhat());

// With fewer runs than a verdict needs, the table says what the verdict line says.
TEST(SideBySide, SaysTooFewRunsWhereTheVerdictDoes) {
  std::vector<RunRecord> runs;
  for (int i = 1; i <= 2; ++i) {
    // At 1 MiB the readings are 0 and 1 ticks, as coarse as those an earlier test sees folded as
    // too coarse. With two runs the shortage of runs has to be named instead, and it covers 4 MiB
    // as well, so both sizes fold into one row.
    runs.push_back(run_of("glibc", i, {line_of(MIB, 0), line_of(4 * MIB, 40)}));
    runs.push_back(run_of("tcmalloc", i, {line_of(MIB, 1), line_of(4 * MIB, 20)}));
  }
  const Analysis analysis = analyse({"glibc", "tcmalloc"}, "glibc", runs);
  const Table table = side_by_side(analysis);
  ASSERT_EQ(table.rows.size(), 1U);
  EXPECT_EQ(table.rows[0].size, "1 MiB - 4 MiB");
  EXPECT_EQ(table.rows[0].note.rfind("too few runs: under 4 runs", 0), 0U) << table.rows[0].note;
  EXPECT_EQ(analysis.verdicts.at(0).line.find("too coarse"), std::string::npos);
  EXPECT_NE(analysis.verdicts.at(0).line.find("too few runs from 1 MiB to 4 MiB"),
            std::string::npos)
      << analysis.verdicts.at(0).line;
}

}  // namespace
