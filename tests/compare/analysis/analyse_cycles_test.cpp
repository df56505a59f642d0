// Which clock each size's figures and verdict rest on: the un-rounded cycle times where every
// run of both heaps at that size has one, the ticks otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "tests/support/test_names.h"

namespace {

constexpr std::uint64_t SMALL = 64;
constexpr std::uint64_t LARGE = 4 << 20;

// Ten runs of each heap: at 64 B under a tick (the report's size column alone), the baseline's
// cycles near 400 ns and the heap's near 200 ns; at 4 MiB 30 ticks each, with cycles to match.
std::vector<RunRecord> runs_with_cycles() {
  std::vector<RunRecord> runs;
  for (const std::string heap : {"glibc", "tcmalloc"}) {
    const double small = heap == "glibc" ? 400 : 200;
    for (int r = 1; r <= 10; ++r) {
      RunRecord run;
      run.heap = heap;
      run.run = r;
      run.report.lines = {{SMALL, std::nullopt, std::nullopt}, {LARGE, 30 + r % 2, 133}};
      run.cycle_nanoseconds = {small + 10 * r, 30.0e6 + 1.0e5 * r};
      runs.push_back(run);
    }
  }
  return runs;
}

const SizeVerdict& at(const Analysis& analysis, std::uint64_t size) {
  for (const SizeVerdict& v : analysis.verdicts.at(0).by_size) {
    if (v.block_size == size) {
      return v;
    }
  }
  throw std::out_of_range("no verdict at that size");
}

const SizeSummary& summary_at(const Analysis& analysis, const std::string& heap,
                              std::uint64_t size) {
  for (const SizeSummary& s : analysis.summaries) {
    if (s.heap == heap && s.block_size == size) {
      return s;
    }
  }
  throw std::out_of_range("no summary at that size");
}

// A size under one tick is judged on its cycles: twice as fast, where the ticks saw nothing.
TEST(AnalyseCycles, JudgesASizeUnderATickOnItsCycles) {
  const Analysis analysis = analyse({"glibc", "tcmalloc"}, "glibc", runs_with_cycles());
  const SizeVerdict& small = at(analysis, SMALL);
  EXPECT_EQ(small.clock, Clock::NANOSECONDS);
  EXPECT_EQ(small.verdict, Verdict::FASTER);
  ASSERT_TRUE(small.ratio);
  EXPECT_GT(small.ratio->low, 1.6);
  EXPECT_LT(small.ratio->high, 2.3);
  ASSERT_TRUE(small.baseline_time);
  EXPECT_NEAR(small.baseline_time->ticks, 454.0910900059, 1e-6)
      << "the baseline's geometric mean cycle in ns";
  const SizeSummary& summary = summary_at(analysis, "glibc", SMALL);
  ASSERT_TRUE(summary.mean_nanoseconds);
  EXPECT_NEAR(summary.mean_nanoseconds->ticks, 454.0910900059, 1e-6);
  EXPECT_EQ(summary.mean_ticks->ticks, 0) << "the ticks' own mean stays as it was";
}

struct Missing {
  std::string what;
  std::vector<std::optional<double>> cycles;  // those of tcmalloc's third run
};

void PrintTo(const Missing& c, std::ostream* out) {
  *out << c.what;
}

class AnalyseCyclesMissing : public testing::TestWithParam<Missing> {};

// One run without a usable cycle at a size puts that size, for both heaps' verdict and for
// that heap's summary, back on the ticks; the other sizes keep their cycles.
TEST_P(AnalyseCyclesMissing, PutsTheSizeBackOnTheTicks) {
  std::vector<RunRecord> runs = runs_with_cycles();
  for (RunRecord& run : runs) {
    if (run.heap == "tcmalloc" && run.run == 3) {
      run.cycle_nanoseconds = GetParam().cycles;
    }
  }
  const Analysis analysis = analyse({"glibc", "tcmalloc"}, "glibc", runs);
  EXPECT_EQ(at(analysis, SMALL).clock, Clock::TICKS);
  EXPECT_EQ(at(analysis, SMALL).verdict, Verdict::TOO_COARSE) << "every reading 0 ticks";
  EXPECT_FALSE(summary_at(analysis, "tcmalloc", SMALL).mean_nanoseconds);
  EXPECT_TRUE(summary_at(analysis, "glibc", SMALL).mean_nanoseconds);
  const bool large_kept = GetParam().cycles.size() == 2 && GetParam().cycles[1];
  EXPECT_EQ(at(analysis, LARGE).clock, large_kept ? Clock::NANOSECONDS : Clock::TICKS);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalyseCyclesMissing,
                         testing::Values(Missing{"readings that jumped at 64 B",
                                                 {std::nullopt, 30.0e6}},
                                         Missing{"no cycles kept at all", {}},
                                         Missing{"fewer cycles than lines", {std::nullopt}},
                                         Missing{"a cycle of no time", {0.0, 30.0e6}},
                                         Missing{"a negative cycle", {-5.0, 30.0e6}}),
                         NameFromWhat());

}  // namespace
