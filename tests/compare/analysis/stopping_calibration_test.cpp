// Looking after every round must not call more differences: A/A comparisons, two heaps drawn
// from one distribution, run through the stopping rule of --precision round after round until
// it stops, then judged as a comparison would be. The calls per size must stay at the level of a
// fixed count of runs, at most 5% (plus the simulation's own error).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/stopping.h"
#include "tests/compare/analysis/synthetic_runs.h"

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr int COMPARISONS = 200;
const std::vector<std::string> HEAPS = {"a", "b"};

// Each size's mean time in ticks and spread (the coefficient of variation of one run's time):
// from whole-tick ties near 30 ticks to a wide spread that takes many rounds to narrow.
struct SizeModel {
  std::uint64_t size;
  double ticks;
  double spread;
};
const std::vector<SizeModel> SIZES = {
    {16 * MiB, 30, 0.05}, {32 * MiB, 60, 0.15}, {64 * MiB, 120, 0.3}};

RunRecord one_run(const std::string& heap, int number, std::mt19937_64& random) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
  for (const SizeModel& model : SIZES) {
    const double time = model.ticks * (1 + model.spread * normal_deviate(random));
    lines.emplace_back(model.size, read_ticks(time, random));
  }
  return synthetic_run(heap, number, lines);
}

void add_rounds(std::vector<RunRecord>& runs, int count, int& rounds, std::mt19937_64& random) {
  for (int i = 0; i < count; ++i) {
    ++rounds;
    for (const std::string& heap : HEAPS) {
      runs.push_back(one_run(heap, rounds, random));
    }
  }
}

// Calls of "faster" or "slower" per size, and the rounds each comparison took.
struct Tally {
  std::map<std::uint64_t, int> calls;
  std::vector<int> rounds;
};

void count_calls(const std::vector<RunRecord>& runs, Tally& tally) {
  const Analysis analysis = analyse(HEAPS, "a", runs);
  for (const SizeVerdict& verdict : analysis.verdicts.front().by_size) {
    if (verdict.verdict == Verdict::FASTER || verdict.verdict == Verdict::SLOWER) {
      ++tally.calls[verdict.block_size];
    }
  }
}

TEST(CompareStoppingCalibration, CallsNoMoreDifferencesThanAFixedCountOfRuns) {
  // A fixed seed: the same comparisons on every run of the test.
  std::mt19937_64 random(20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const StoppingRule rule{0.10, 5, 600};
  Tally sequential;
  Tally fixed;
  for (int comparison = 0; comparison < COMPARISONS; ++comparison) {
    std::vector<RunRecord> runs;
    int rounds = 0;
    add_rounds(runs, rule.fewest_rounds, rounds, random);
    for (;;) {
      // Runs capped small cost a millisecond a round; the time never runs out here.
      const StoppingDecision decision =
          decide(HEAPS, "a", runs, rule, {rounds, rounds * 1e-3, 1e-3});
      if (decision.stop != Stop::NOT_YET) {
        break;
      }
      add_rounds(runs, decision.next_rounds, rounds, random);
    }
    count_calls(runs, sequential);
    sequential.rounds.push_back(rounds);

    std::vector<RunRecord> nine;
    int fixed_rounds = 0;
    add_rounds(nine, 9, fixed_rounds, random);
    count_calls(nine, fixed);
  }
  std::sort(sequential.rounds.begin(), sequential.rounds.end());
  std::printf("A/A over %d comparisons; rounds under --precision 10: median %d, max %d\n",
              COMPARISONS, sequential.rounds[COMPARISONS / 2], sequential.rounds.back());
  // 5% of 200 is 10 calls with a standard deviation of 3.1: 19 lies three above.
  for (const SizeModel& model : SIZES) {
    std::printf("  %10llu B: --precision %3d calls (%.1f%%), --runs 9 %3d calls (%.1f%%)\n",
                static_cast<unsigned long long>(model.size), sequential.calls[model.size],
                100.0 * sequential.calls[model.size] / COMPARISONS, fixed.calls[model.size],
                100.0 * fixed.calls[model.size] / COMPARISONS);
    EXPECT_LE(sequential.calls[model.size], 19) << model.size;
  }
  EXPECT_GT(sequential.rounds.back(), 20) << "the widest size takes many looks to settle";
}

}  // namespace
