// The order of the runs: rounds with every heap once, warm-ups first, the same order for the
// same seed on every build.
#include "compare/run/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// "2w1" for heap 2's warm-up 1, "0r3" for heap 0's run 3.
std::vector<std::string> names(const std::vector<PlannedRun>& plan) {
  std::vector<std::string> result;
  result.reserve(plan.size());
  for (const PlannedRun& run : plan) {
    result.push_back(std::to_string(run.heap) + (run.warmup ? "w" : "r") +
                     std::to_string(run.number));
  }
  return result;
}

TEST(Schedule, RunsEveryHeapOnceARoundWithTheWarmUpsFirst) {
  const std::vector<PlannedRun> plan = plan_runs(4, 5, 2, DEFAULT_SEED);
  ASSERT_EQ(plan.size(), 4U * 7U);
  for (std::size_t round = 0; round < 7; ++round) {
    std::vector<std::size_t> heaps;
    for (std::size_t i = round * 4; i < round * 4 + 4; ++i) {
      EXPECT_EQ(plan[i].warmup, round < 2) << i;
      EXPECT_EQ(plan[i].number, static_cast<int>(round < 2 ? round + 1 : round - 1)) << i;
      heaps.push_back(plan[i].heap);
    }
    std::sort(heaps.begin(), heaps.end());
    EXPECT_EQ(heaps, (std::vector<std::size_t>{0, 1, 2, 3})) << "round " << round;
  }
}

TEST(Schedule, GivesTheSameOrderForASeedOnEveryBuild) {
  // The order for seed 1, fixed here: std::mt19937_64 and the shuffle's own arithmetic are the
  // same everywhere, so a comparison can be repeated on another machine.
  EXPECT_EQ(names(plan_runs(3, 2, 1, 1)), names(plan_runs(3, 2, 1, 1)));
  EXPECT_EQ(
      names(plan_runs(3, 2, 1, 1)),
      (std::vector<std::string>{"1w1", "0w1", "2w1", "1r1", "2r1", "0r1", "2r2", "1r2", "0r2"}));
  EXPECT_NE(names(plan_runs(4, 5, 0, 1)), names(plan_runs(4, 5, 0, 2)));
}

}  // namespace
