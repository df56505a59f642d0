// Runs capped at a size: the cut report, and the search for each heap's limit, with scripted
// trials. The real heaps under real limits are in up_to_test.cpp.
#include "compare/run/address_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/run/schedule.h"

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

ParsedReport report_to(std::uint64_t last, std::optional<std::uint64_t> refused) {
  ParsedReport report;
  for (std::uint64_t size = 1; size <= last; size *= 2) {
    report.lines.push_back({size,
                            size >= MiB ? std::optional<std::uint64_t>(size / MiB) : std::nullopt,
                            std::nullopt});
  }
  report.refused_block_size = refused;
  if (refused) {
    report.refusal = "malloc(): #12. Cannot allocate memory";
  }
  return report;
}

TEST(CompareAddressLimit, CutsAReportAtItsSizeAndDropsARefusalBeyondIt) {
  const ParsedReport capped = cut_at(report_to(8 * MiB, 16 * MiB), 4 * MiB);
  ASSERT_EQ(capped.lines.size(), 23U);
  EXPECT_EQ(capped.lines.back().block_size, 4 * MiB);
  EXPECT_FALSE(capped.refused_block_size) << "a refusal beyond the size is the limit's doing";
  EXPECT_FALSE(capped.refusal);

  const ParsedReport refused_below = cut_at(report_to(MiB, 2 * MiB), 4 * MiB);
  EXPECT_EQ(refused_below.lines.size(), 21U);
  EXPECT_EQ(refused_below.refused_block_size, 2 * MiB) << "the heap's own refusal stays";
}

TEST(CompareAddressLimit, PreloadsTheHeapIntoTheProgramAloneUnderItsLimit) {
  const LimitTools tools{"/usr/bin/prlimit", "/usr/bin/env"};
  EXPECT_EQ(limited_command(tools, {"/bin/hs"}, 16 * MiB, "/lib/libjemalloc.so.2"),
            (std::vector<std::string>{"/usr/bin/prlimit", "--as=16777216", "--", "/usr/bin/env",
                                      "LD_PRELOAD=/lib/libjemalloc.so.2", "/bin/hs"}));
  EXPECT_EQ(limited_command(tools, {"/bin/hs"}, 8 * MiB, ""),
            (std::vector<std::string>{"/usr/bin/prlimit", "--as=8388608", "--", "/bin/hs"}))
      << "the C library's own heap needs nothing preloaded";
}

TEST(CompareAddressLimit, TellsATrialThatStoppedShortFromOneCappedOrFull) {
  EXPECT_EQ(trial_of(report_to(2 * MiB, 4 * MiB), 4 * MiB), Trial::SHORT);
  EXPECT_EQ(trial_of(report_to(4 * MiB, 8 * MiB), 4 * MiB), Trial::CAPPED);
  EXPECT_EQ(trial_of(report_to(16 * MiB, 32 * MiB), 4 * MiB), Trial::CAPPED);
  EXPECT_EQ(trial_of(report_to(std::uint64_t{1} << 31, std::nullopt), 4 * MiB), Trial::RAN_FULL);
  EXPECT_EQ(trial_of(ParsedReport{}, 4 * MiB), Trial::SHORT) << "a heap that did not start";
}

TEST(CompareAddressLimit, FindsTheSmallestLimitThatReachesTheSizeByDoubling) {
  std::vector<std::uint64_t> tried;
  const auto needs = [&](std::uint64_t room) {
    return [&, room](std::uint64_t limit) {
      tried.push_back(limit);
      return limit >= room ? Trial::CAPPED : Trial::SHORT;
    };
  };
  EXPECT_EQ(find_address_limit(4 * MiB, needs(32 * MiB)), 32 * MiB);
  EXPECT_EQ(tried, (std::vector<std::uint64_t>{8 * MiB, 16 * MiB, 32 * MiB}));
  tried.clear();
  EXPECT_EQ(find_address_limit(1, needs(4 * MiB)), 4 * MiB) << "nothing loads below 4 MiB";
  EXPECT_EQ(tried, std::vector<std::uint64_t>{4 * MiB});
}

TEST(CompareAddressLimit, FindsNoneForAHeapThatNoLimitBelowAFullRunStops) {
  int trials = 0;
  EXPECT_FALSE(find_address_limit(4 * MiB, [&](std::uint64_t) {
    ++trials;
    return Trial::SHORT;
  }));
  EXPECT_EQ(trials, 9) << "8 MiB to 2 GiB: a limit of 4 GiB would not stop a full run";
  EXPECT_FALSE(find_address_limit(4 * MiB, [](std::uint64_t limit) {
    return limit < 64 * MiB ? Trial::SHORT : Trial::RAN_FULL;
  }));
}

TEST(CompareAddressLimit, WidensTheLimitOfAHeapWhoseRunStoppedShort) {
  AddressLimits limits;
  EXPECT_FALSE(limits.known("glibc", 4 * MiB));
  limits.set("glibc", 4 * MiB, 16 * MiB);
  limits.set("arena", 4 * MiB, std::nullopt);
  limits.widen("glibc", 4 * MiB);
  limits.widen("arena", 4 * MiB);
  EXPECT_EQ(limits.limit("glibc", 4 * MiB), 32 * MiB);
  EXPECT_TRUE(limits.known("arena", 4 * MiB));
  EXPECT_FALSE(limits.limit("arena", 4 * MiB)) << "uncapped stays uncapped";
}

TEST(CompareAddressLimit, HandsOutRoundsInTheOrderOfTheWholePlan) {
  Schedule schedule(3, 7);
  std::vector<PlannedRun> rounds;
  for (int round = 0; round < 6; ++round) {
    const std::vector<PlannedRun> next = schedule.next_round(round < 2, 4 * MiB);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(),
                            [](const PlannedRun& run) { return run.up_to == 4 * MiB; }));
    rounds.insert(rounds.end(), next.begin(), next.end());
  }
  const std::vector<PlannedRun> plan = plan_runs(3, 4, 2, 7);
  ASSERT_EQ(rounds.size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(rounds[i].heap, plan[i].heap) << i;
    EXPECT_EQ(rounds[i].number, plan[i].number) << i;
    EXPECT_EQ(rounds[i].warmup, plan[i].warmup) << i;
  }
}

}  // namespace
