// Runs capped at a size: the cut report, and the search for each heap's limit, with scripted
// trials. The real heaps under real limits are in up_to_test.cpp.
#include "compare/run/address_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/run/schedule.h"

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Builds a report of the sizes 1, 2, 4 and so on up to `last`. The second column is empty below 1
// MiB and the size in MiB from there, so 4 MiB carries 4. The refusal text is set only along with
// a refused size, as the tests expect both to go or stay together.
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
  // 4 MiB is 2^22, so the sizes from 2^0 on make 23 lines; the 24th, of 8 MiB, is cut off.
  ASSERT_EQ(capped.lines.size(), 23U);
  EXPECT_EQ(capped.lines.back().block_size, 4 * MiB);
  EXPECT_FALSE(capped.refused_block_size) << "a refusal beyond the size is the limit's doing";
  EXPECT_FALSE(capped.refusal);

  const ParsedReport refused_below = cut_at(report_to(MiB, 2 * MiB), 4 * MiB);
  EXPECT_EQ(refused_below.lines.size(), 21U);
  EXPECT_EQ(refused_below.refused_block_size, 2 * MiB) << "the heap's own refusal stays";
}

// A trial boils a report down to the two facts the search needs. `reached` is 0 when there is no
// line, which no real size can be mistaken for, as the smallest block is 1 byte.
TEST(CompareAddressLimit, TakesFromATrialTheLargestBlockReachedAndWhetherOneWasRefused) {
  const Trial capped = trial_of(report_to(4 * MiB, 8 * MiB));
  EXPECT_EQ(capped.reached, 4 * MiB);
  EXPECT_TRUE(capped.refused);
  const Trial full = trial_of(report_to(std::uint64_t{1} << 31, std::nullopt));
  EXPECT_EQ(full.reached, std::uint64_t{1} << 31);
  EXPECT_FALSE(full.refused);
  EXPECT_EQ(trial_of(ParsedReport{}).reached, 0U) << "a heap that did not start";
}

// A heap under a limit: nothing below `base` (the program and its libraries), then every
// block that fits in what is left, each taken in a piece of `piece` bytes at least, as a heap
// that reserves its memory in large pieces does; the next block is refused.
struct ModelHeap {
  std::uint64_t base;
  std::uint64_t piece = 0;
  std::vector<std::uint64_t> tried = {};

  // Blocks do not add up: each size is held against all that is left above `base`. With a base of
  // 6 MiB and a piece of 32 MiB, a limit of 38 MiB lets every size up to 32 MiB through at once,
  // and 64 MiB needs a limit of 70 MiB. The result is an optional because the search takes an
  // empty one as an interrupt.
  std::optional<Trial> operator()(std::uint64_t limit) {
    tried.push_back(limit);
    Trial trial;
    for (std::uint64_t size = 1; size <= LARGEST_BLOCK_SIZE; size *= 2) {
      // The first test has to come first: below `base` the unsigned difference would wrap to a
      // huge number and every block would seem to fit.
      if (limit < base || limit - base < std::max(size, piece)) {
        // Under a limit below `base` the program never starts, so it has refused nothing;
        // `reached` stays 0.
        trial.refused = limit >= base;
        return trial;
      }
      trial.reached = size;
    }
    return trial;
  }
};

struct SearchCase {
  const char* what;
  std::uint64_t up_to;
  std::uint64_t base;
  std::uint64_t piece;
  std::optional<std::uint64_t> limit;
};

// Two limits frame each answer: the lowest that reaches the size and the lowest that reaches the
// next one. For 64 KiB above 5632 KiB they are 5696 and 5760 KiB, and three quarters of the way up
// is 5744. For the heap that takes 32 MiB at once they are 38 and 70 MiB, which gives 62.
TEST(CompareAddressLimit, FindsALimitThreeQuartersUpFromReachingTheSizeToReachingTheNextOne) {
  const SearchCase cases[] = {
      {"64 KiB above 5.5 MiB", 64 * KiB, 5632 * KiB, 0, (5632 + 64 + 48) * KiB},
      {"1 byte: the first page holds the smaller blocks", 1, 5632 * KiB, 0,
       5632 * KiB + LIMIT_GRAIN},
      {"4 MiB above 12 MiB: doubling to 16 MiB first", 4 * MiB, 12 * MiB, 0, 19 * MiB},
      {"1 GiB", std::uint64_t{1} << 30, 6 * MiB, 0, 6 * MiB + (std::uint64_t{7} << 28)},
      {"a heap taking 32 MiB at once: three quarters up to reaching 64 MiB", 64 * KiB, 6 * MiB,
       32 * MiB, 62 * MiB},
  };
  for (const SearchCase& c : cases) {
    ModelHeap heap{c.base, c.piece};
    // The lambda holds the heap by reference, so `tried` counts the trials of this very object.
    const std::optional<std::uint64_t> limit =
        find_address_limit(c.up_to, [&](std::uint64_t l) { return heap(l); });
    EXPECT_EQ(limit, c.limit) << c.what;
    EXPECT_LE(heap.tried.size(), 50U) << c.what;
    // A heap with a piece is left out because it reaches more than was asked: at 62 MiB the last
    // one gets to 32 MiB, not 64 KiB.
    if (limit && c.piece == 0 && c.up_to >= LIMIT_GRAIN) {  // a page holds the smaller ones
      const std::optional<Trial> at = heap(*limit);
      EXPECT_EQ(at->reached, c.up_to) << c.what << ": the next block is the one refused";
      EXPECT_TRUE(at->refused) << c.what;
    }
  }
}

TEST(CompareAddressLimit, FindsNoneForAHeapThatNoLimitBelowAFullRunStopsOrAnInterrupt) {
  int trials = 0;
  EXPECT_FALSE(find_address_limit(4 * MiB, [&](std::uint64_t) {
    ++trials;
    return Trial{};
  }));
  EXPECT_EQ(trials, 9) << "8 MiB to 2 GiB: a limit of 4 GiB would not stop a full run";
  // Here nothing is reached below 64 MiB and the whole sweep from there on, so no limit lies
  // between reaching the size and being stopped after it.
  EXPECT_FALSE(find_address_limit(4 * MiB, [](std::uint64_t limit) {
    return limit < 64 * MiB ? Trial{} : Trial{LARGEST_BLOCK_SIZE, false};
  }));
  ModelHeap heap{6 * MiB};
  int left = 5;
  // The first four trials are answered and the fifth comes back empty, which has to end the search
  // without a limit.
  EXPECT_FALSE(find_address_limit(64 * KiB, [&](std::uint64_t limit) -> std::optional<Trial> {
    return --left > 0 ? heap(limit) : std::nullopt;
  })) << "an interrupt mid-search";
}

// Widening doubles a limit, here from 16 to 32 MiB. A heap that was searched in vain is stored
// with an empty limit: known() is then true and limit() empty, so the two have to be asked
// separately.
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

// Six rounds taken one by one, the first two as warm-ups, have to equal a plan of 3 heaps with 4
// measured rounds and 2 warm-ups. Both sides get the same 7, without which their orders could not
// be compared.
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
