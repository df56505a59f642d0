// A range's figure and cause hold at every size in it: sizes called alike make one "from X to
// Y" clause only where the ratio quoted lies inside each size's interval and the explaining
// runs saw the same cause at each.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/analysis/verdict_line.h"
#include "compare/explain/cause.h"

namespace {

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

std::int64_t pages(std::uint64_t size) {
  return static_cast<std::int64_t>(size / PAGE_BYTES);
}

// glibc above its threshold: one map and one unmap of the block, every page faulted in.
CycleCost maps_each_block(std::uint64_t size) {
  CycleCost c;
  c.block_size = size;
  c.minor_faults = pages(size) + 1;
  c.calls.mmap.calls = 1;
  c.calls.munmap.calls = 1;
  return c;
}

// tcmalloc up to 512 MiB: no call, half of the pages faulted in.
CycleCost reuses_half(std::uint64_t size) {
  CycleCost c;
  c.block_size = size;
  c.minor_faults = pages(size) / 2;
  return c;
}

// tcmalloc at 1 GiB and up: every page again, after a madvise that hands them back.
CycleCost advises_and_faults_all(std::uint64_t size) {
  CycleCost c;
  c.block_size = size;
  c.minor_faults = pages(size) + 256;
  c.calls.madvise.calls = 1;
  return c;
}

struct Called {
  std::uint64_t size;
  SpeedRatio ratio;
};

std::vector<SizeVerdict> faster_at(const std::vector<Called>& sizes) {
  std::vector<SizeVerdict> by_size;
  by_size.reserve(sizes.size());
  for (const Called& c : sizes) {
    by_size.push_back({c.size, Verdict::FASTER, c.ratio, std::nullopt});
  }
  return by_size;
}

std::string line_with_causes(const std::vector<Called>& sizes,
                             const std::vector<CycleCost>& baseline_cycles,
                             const std::vector<CycleCost>& heap_cycles) {
  Analysis analysis;
  analysis.baseline = "glibc";
  analysis.verdicts.push_back({"tcmalloc", faster_at(sizes), "tcmalloc: the line"});
  Explanation explanation;
  explanation.heaps = {{"glibc", baseline_cycles, {}, 0}, {"tcmalloc", heap_cycles, {}, 0}};
  add_causes(analysis, explanation);
  return analysis.verdicts[0].line;
}

// "tcmalloc 1.91x faster ... from 4 MiB to 2 GiB" while the table said 1.15x and 1.17x at 1 and
// 2 GiB, and its "faults in half of its pages" was false there.
TEST(CauseRange, SplitsWhereTheRatioOrTheCauseChanges) {
  std::vector<Called> sizes;
  std::vector<CycleCost> glibc;
  std::vector<CycleCost> tcmalloc;
  for (std::uint64_t size = 4 * MIB; size <= 2048 * MIB; size *= 2) {
    const bool large = size >= 1024 * MIB;
    sizes.push_back({size, large ? SpeedRatio{1.16, 1.1, 1.22} : SpeedRatio{2.0, 1.9, 2.1}});
    glibc.push_back(maps_each_block(size));
    tcmalloc.push_back(large ? advises_and_faults_all(size) : reuses_half(size));
  }
  EXPECT_EQ(line_with_causes(sizes, glibc, tcmalloc),
            "tcmalloc: 2.0x faster than glibc from 4 MiB to 512 MiB (each size's 95% CI within "
            "1.9-2.1); why: glibc maps and unmaps each block and faults in every page on every "
            "cycle, tcmalloc makes no memory system call and faults in half of its pages; 1.16x "
            "faster than glibc from 1 GiB to 2 GiB (each size's 95% CI within 1.10-1.22); why: "
            "glibc maps and unmaps each block and faults in every page on every cycle, tcmalloc "
            "makes 1 madvise per cycle and faults in every page on every cycle");
}

TEST(CauseRange, SplitsAtAChangeOfCauseEvenWhereTheRatiosAgree) {
  std::vector<Called> sizes;
  std::vector<CycleCost> glibc;
  std::vector<CycleCost> tcmalloc;
  for (std::uint64_t size = 256 * MIB; size <= 2048 * MIB; size *= 2) {
    sizes.push_back({size, {2.0, 1.9, 2.1}});
    glibc.push_back(maps_each_block(size));
    tcmalloc.push_back(size >= 1024 * MIB ? advises_and_faults_all(size) : reuses_half(size));
  }
  const std::string line = line_with_causes(sizes, glibc, tcmalloc);
  EXPECT_NE(line.find("from 256 MiB to 512 MiB"), std::string::npos) << line;
  EXPECT_NE(line.find("from 1 GiB to 2 GiB"), std::string::npos) << line;
}

struct RangeCase {
  std::string name;
  std::vector<Called> sizes;
  std::string line;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
  *out << c.name;
}

class RatioRanges : public testing::TestWithParam<RangeCase> {};

// Without an explanation too, the ratio a range quotes holds at each size of it.
TEST_P(RatioRanges, QuoteAFigureInsideEachSizesInterval) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(verdict_line("mimalloc", "glibc", faster_at(c.sizes)), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RatioRanges,
    testing::Values(
        // "mimalloc 1.89x faster from 256 KiB to 4 MiB" over 1.33x to 2.14x.
        RangeCase{"a rising ratio",
                  {{MIB / 4, {1.33, 1.25, 1.41}},
                   {MIB / 2, {1.6, 1.5, 1.7}},
                   {MIB, {1.9, 1.8, 2.0}},
                   {2 * MIB, {2.0, 1.9, 2.1}},
                   {4 * MIB, {2.14, 2.0, 2.3}}},
                  "mimalloc: 1.33x faster than glibc at 256 KiB (95% CI 1.25-1.41); 1.60x faster "
                  "than glibc at 512 KiB (95% CI 1.50-1.70); 1.95x faster than glibc from 1 MiB "
                  "to 2 MiB (each size's 95% CI within 1.80-2.10); 2.1x faster than glibc at "
                  "4 MiB (95% CI 2.0-2.3)"},
        RangeCase{"ratios that agree",
                  {{MIB, {1.9, 1.7, 2.1}}, {2 * MIB, {2.0, 1.8, 2.2}}, {4 * MIB, {2.1, 1.9, 2.3}}},
                  "mimalloc: 2.00x faster than glibc from 1 MiB to 4 MiB (each size's 95% CI "
                  "within 1.70-2.30)"},
        RangeCase{"one size apart in the middle",
                  {{MIB, {2.0, 1.9, 2.1}}, {2 * MIB, {1.2, 1.1, 1.3}}, {4 * MIB, {2.0, 1.9, 2.1}}},
                  "mimalloc: 2.0x faster than glibc at 1 MiB (95% CI 1.9-2.1); 1.20x faster than "
                  "glibc at 2 MiB (95% CI 1.10-1.30); 2.0x faster than glibc at 4 MiB (95% CI "
                  "1.9-2.1)"}),
    [](const testing::TestParamInfo<RangeCase>& info) {
      std::string name;
      for (const char c : info.param.name) {
        name += c == ' ' ? '_' : c;
      }
      return name;
    });

}  // namespace
