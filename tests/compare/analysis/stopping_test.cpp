// The stopping rule of --precision on fixed runs: which sizes are settled, open, out of reach or
// refused, and when the rounds stop.
#include "compare/analysis/stopping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/run/capped_report.h"
#include "tests/compare/analysis/synthetic_runs.h"

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
const std::vector<std::string> HEAPS = {"glibc", "tcmalloc"};

// `rounds` rounds of both heaps, each run's ticks at each size given by `ticks(heap, round, size)`.
template <typename Ticks>
std::vector<RunRecord> rounds_of(int rounds, const std::vector<std::uint64_t>& sizes, Ticks ticks) {
  std::vector<RunRecord> runs;
  for (int round = 1; round <= rounds; ++round) {
    for (std::size_t heap = 0; heap < HEAPS.size(); ++heap) {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
      lines.reserve(sizes.size());
      for (const std::uint64_t size : sizes) {
        lines.emplace_back(size, ticks(heap, round, size));
      }
      runs.push_back(synthetic_run(HEAPS[heap], round, lines));
    }
  }
  return runs;
}

const SizeProgress& at(const StoppingDecision& decision, std::uint64_t size) {
  for (const SizeProgress& progress : decision.sizes) {
    if (progress.block_size == size) {
      return progress;
    }
  }
  throw std::out_of_range("no such size");
}

const StoppingRule TEN_PERCENT{0.10, 5, 600, 4000};
const Pace EARLY{9, 10, 1};

TEST(CompareStopping, StopsWhenEverySizeIsWithinThePrecision) {
  // 100 ticks give or take 1: the interval is a few percent wide.
  const auto runs = rounds_of(9, {16 * MiB, 32 * MiB}, [](std::size_t heap, int round, auto) {
    return std::uint64_t(100 + heap * 10 + round % 3);
  });
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, TEN_PERCENT, EARLY);
  EXPECT_EQ(decision.stop, Stop::SETTLED);
  EXPECT_EQ(at(decision, 16 * MiB).state, SizeState::SETTLED);
  EXPECT_LE(at(decision, 32 * MiB).widest, 0.10);
  EXPECT_FALSE(decision.largest_open);
}

TEST(CompareStopping, KeepsAWideSizeOpenAndCapsTheNextRoundsAtIt) {
  // 16 MiB spreads from 60 to 140 ticks; 32 MiB is tight.
  const auto runs = rounds_of(9, {16 * MiB, 32 * MiB}, [](std::size_t, int round, auto size) {
    return size == 16 * MiB ? std::uint64_t(60 + (round * 37) % 81) : std::uint64_t(200);
  });
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, TEN_PERCENT, EARLY);
  EXPECT_EQ(decision.stop, Stop::NOT_YET);
  EXPECT_EQ(at(decision, 16 * MiB).state, SizeState::OPEN);
  EXPECT_GT(at(decision, 16 * MiB).widest, 0.10);
  ASSERT_TRUE(at(decision, 16 * MiB).rounds_needed);
  EXPECT_GT(*at(decision, 16 * MiB).rounds_needed, 9);
  EXPECT_EQ(at(decision, 32 * MiB).state, SizeState::SETTLED);
  EXPECT_EQ(decision.largest_open, 16 * MiB) << "the settled 32 MiB costs no more";
  EXPECT_GE(decision.next_rounds, 1);
  EXPECT_LE(decision.next_rounds, 9) << "decides again after at most a quarter more, or one";
  EXPECT_EQ(sizes_in(decision, SizeState::OPEN), "16 MiB");
}

TEST(CompareStopping, KeepsATooCoarseSizeOpenWhileMoreRoundsCanNarrowIt) {
  // Under a tick: whole-tick readings of 0 and 1, whose mean still tells the time (a third of
  // a tick against a quarter).
  const auto runs = rounds_of(9, {MiB / 4, 16 * MiB}, [&](std::size_t heap, int round, auto size) {
    return size == 16 * MiB ? std::uint64_t(100)
                            : std::uint64_t(round % (heap == 0 ? 3 : 4) == 0 ? 1 : 0);
  });
  // About 2000 rounds are needed: at 5 ms a run outside its cycles they fit in the time, though
  // the rounds so far, which went on to 16 MiB, took a second each.
  const auto costing = [](std::vector<RunRecord> records, double wall_seconds) {
    for (RunRecord& run : records) {
      run.cost = RunCost{wall_seconds, {}};
    }
    return records;
  };
  const StoppingDecision decision =
      decide(HEAPS, "glibc", costing(runs, 0.105), TEN_PERCENT, EARLY);
  EXPECT_EQ(at(decision, MiB / 4).state, SizeState::OPEN);
  EXPECT_EQ(decision.largest_open, MiB / 4);
  ASSERT_TRUE(at(decision, MiB / 4).rounds_needed);
  EXPECT_GT(*at(decision, MiB / 4).rounds_needed, 500);
  // Runs that take a second to start and end do not fit.
  const StoppingDecision hurried = decide(HEAPS, "glibc", costing(runs, 1.1), TEN_PERCENT, EARLY);
  EXPECT_EQ(at(hurried, MiB / 4).state, SizeState::OUT_OF_REACH);
  EXPECT_EQ(hurried.stop, Stop::OUT_OF_REACH) << "nothing is left that more rounds could settle";
}

TEST(CompareStopping, GivesUpOnASizeThatNeverTakesATick) {
  const auto runs = rounds_of(9, {1, 16 * MiB}, [](std::size_t, int, auto size) {
    return size == 1 ? std::uint64_t(0) : std::uint64_t(100);
  });
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, TEN_PERCENT, EARLY);
  EXPECT_EQ(at(decision, 1).state, SizeState::OUT_OF_REACH);
  EXPECT_EQ(decision.stop, Stop::OUT_OF_REACH) << "not settled while a size is out of reach";
  EXPECT_EQ(sizes_in(decision, SizeState::OUT_OF_REACH), "1 B");
}

TEST(CompareStopping, GivesUpOnASizeWhoseVerdictGivesNoIntervalWithRunsEnough) {
  // Steady readings of 3 and 4 ticks: the spread says a few runs are enough, yet a verdict that
  // gives no interval under 5 ticks would give none after any number. (Twenty rounds: at nine,
  // the relabellings of so many ties put the interval at +-10.6%, still open.)
  const auto runs = rounds_of(20, {4 * MiB, 16 * MiB}, [](std::size_t heap, int, auto size) {
    return size == 16 * MiB ? std::uint64_t(100) : std::uint64_t(3 + heap);
  });
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, TEN_PERCENT, EARLY);
  const SizeProgress& coarse = at(decision, 4 * MiB);
  if (std::isfinite(coarse.widest)) {
    EXPECT_NE(coarse.state, SizeState::OPEN) << "an interval of steady ticks is narrow";
  } else {
    EXPECT_EQ(coarse.state, SizeState::OUT_OF_REACH);
  }
  EXPECT_EQ(decision.stop, Stop::SETTLED);
}

TEST(CompareStopping, LeavesARefusedSizeOutOfTheOpenOnes) {
  auto runs = rounds_of(9, {16 * MiB, 32 * MiB}, [](std::size_t heap, int round, auto size) {
    return size == 32 * MiB ? std::uint64_t(50 + heap * 90 + std::size_t(round) * 7)
                            : std::uint64_t(100);
  });
  for (RunRecord& run : runs) {
    if (run.heap == "tcmalloc" && run.run == 2) {
      run.report.lines.pop_back();
      run.report.refused_block_size = 32 * MiB;
    }
  }
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, TEN_PERCENT, EARLY);
  EXPECT_EQ(at(decision, 32 * MiB).state, SizeState::REFUSED);
  EXPECT_EQ(decision.stop, Stop::SETTLED);
}

TEST(CompareStopping, SeesNoSizeBeyondTheRunsCap) {
  // Runs capped at 4 MiB and cut there: 8 MiB, wide as it is, is nobody's concern.
  auto runs = rounds_of(9, {4 * MiB, 8 * MiB}, [](std::size_t, int round, auto size) {
    return size == 8 * MiB ? std::uint64_t(20 + round * 9) : std::uint64_t(100);
  });
  for (RunRecord& run : runs) {
    run.report = cut_at(run.report, 4 * MiB);
  }
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, TEN_PERCENT, EARLY);
  ASSERT_EQ(decision.sizes.size(), 1U);
  EXPECT_EQ(decision.stop, Stop::SETTLED);
}

TEST(CompareStopping, StopsWhenTheTimeIsUpAndNamesWhatIsStillOpen) {
  const auto runs = rounds_of(9, {16 * MiB}, [](std::size_t, int round, auto) {
    return std::uint64_t(60 + (round * 37) % 81);
  });
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, {0.10, 5, 60}, {9, 59.5, 1});
  EXPECT_EQ(decision.stop, Stop::TIME_UP);
  EXPECT_EQ(at(decision, 16 * MiB).state, SizeState::OUT_OF_REACH);
  EXPECT_FALSE(decision.largest_open);
  // The most rounds a comparison may hold end it as its time would.
  EXPECT_EQ(decide(HEAPS, "glibc", runs, {0.10, 5, 600, 9}, {9, 1, 0.1}).stop, Stop::TIME_UP);
}

TEST(CompareStopping, RunsTheFewestRoundsFirst) {
  const auto runs = rounds_of(3, {16 * MiB}, [](std::size_t, int, auto) { return 100; });
  const StoppingDecision decision = decide(HEAPS, "glibc", runs, {0.10, 9, 600}, {3, 1, 0.1});
  EXPECT_EQ(decision.stop, Stop::NOT_YET);
  EXPECT_EQ(decision.next_rounds, 6);
}

TEST(CompareStopping, NamesSizesAsARangeOrOneByOne) {
  StoppingDecision decision;
  for (const std::uint64_t size : {std::uint64_t{1}, MiB / 4, MiB / 2, MiB, 2 * MiB, 8 * MiB}) {
    decision.sizes.push_back(
        {size, size == 1 || size == 8 * MiB ? SizeState::OUT_OF_REACH : SizeState::SETTLED, 0, 9,
         std::nullopt});
  }
  EXPECT_EQ(sizes_in(decision, SizeState::SETTLED), "256 KiB to 2 MiB (4 sizes)");
  EXPECT_EQ(sizes_in(decision, SizeState::OUT_OF_REACH), "1 B, 8 MiB");
  EXPECT_EQ(sizes_in(decision, SizeState::OPEN), "");
}

// Runs of one heap alone, each with the given ticks at 4 MiB.
std::vector<RunRecord> alone(const std::string& heap, const std::vector<std::uint64_t>& ticks) {
  std::vector<RunRecord> runs;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    runs.push_back(synthetic_run(heap, static_cast<int>(i) + 1, {{4 * MiB, ticks[i]}}));
  }
  return runs;
}

TEST(CompareStopping, JudgesAHeapAloneByItsOwnMeansInterval) {
  const std::vector<std::string> one = {"tcmalloc"};
  // A mean of 2 ticks over 4 runs: its interval is far wider than +-5%.
  const StoppingDecision coarse =
      decide(one, "tcmalloc", alone("tcmalloc", {1, 2, 3, 2}), {0.05, 4, 600}, {4, 1, 0.01});
  ASSERT_EQ(coarse.sizes.size(), 1U);
  EXPECT_NE(coarse.sizes[0].state, SizeState::SETTLED);
  EXPECT_NE(coarse.sizes[0].state, SizeState::REFUSED) << "a size it measured is no refusal";
  EXPECT_NE(coarse.stop, Stop::SETTLED);
  EXPECT_GT(coarse.sizes[0].runs, 0);
  // A steady 100 ticks settles at once.
  const StoppingDecision steady =
      decide(one, "tcmalloc", alone("tcmalloc", {100, 101, 100, 99}), {0.05, 4, 600}, {4, 1, 0.01});
  EXPECT_EQ(steady.stop, Stop::SETTLED);
  EXPECT_LE(steady.sizes[0].widest, 0.05);
}

TEST(CompareStopping, DecidesOnNoFewerThanTwoRounds) {
  // --runs 1: one run shows no spread, so the rule asks for a second round before judging.
  const auto one = rounds_of(1, {16 * MiB},
                             [](std::size_t heap, int, auto) { return std::uint64_t(100 + heap); });
  const StoppingDecision first = decide(HEAPS, "glibc", one, {0.10, 1, 600}, {1, 1, 1});
  EXPECT_EQ(first.stop, Stop::NOT_YET);
  EXPECT_EQ(first.next_rounds, 1);
  // Two rounds of steady times: too few for a verdict, yet the spread says a few more will do.
  const auto two = rounds_of(2, {16 * MiB}, [](std::size_t heap, int round, auto) {
    return std::uint64_t(100 + heap * 10 + round);
  });
  const StoppingDecision second = decide(HEAPS, "glibc", two, {0.10, 1, 600}, {2, 2, 1});
  EXPECT_EQ(at(second, 16 * MiB).state, SizeState::OPEN);
  EXPECT_EQ(second.stop, Stop::NOT_YET);
  ASSERT_TRUE(at(second, 16 * MiB).rounds_needed);
  EXPECT_GE(*at(second, 16 * MiB).rounds_needed, 4.0) << "a verdict needs four runs";
}

TEST(CompareStopping, StopsWhenSavedRunsBoundTheInterval) {
  // glibc runs here, steady; "saved" is 9 reports from elsewhere spread from 60 to 140 ticks.
  const auto runs = rounds_of(9, {16 * MiB, 32 * MiB}, [](std::size_t heap, int round, auto size) {
    return heap == 1 && size == 16 * MiB ? std::uint64_t(60 + (round * 37) % 81)
                                         : std::uint64_t(100 + round % 2);
  });
  std::vector<RunRecord> named = runs;
  for (RunRecord& run : named) {
    run.heap = run.heap == "tcmalloc" ? "saved" : run.heap;
  }
  StoppingRule rule = TEN_PERCENT;
  rule.fixed_heaps = {"saved"};
  const std::vector<std::string> heaps = {"glibc", "saved"};
  const StoppingDecision decision = decide(heaps, "glibc", named, rule, EARLY);
  EXPECT_EQ(at(decision, 16 * MiB).state, SizeState::OUT_OF_REACH)
      << "no count of glibc's runs narrows what the saved runs leave";
  EXPECT_EQ(decision.stop, Stop::OUT_OF_REACH);
  // The same runs all made here are worth more rounds.
  EXPECT_EQ(at(decide(HEAPS, "glibc", runs, TEN_PERCENT, EARLY), 16 * MiB).state, SizeState::OPEN);
  // Only the sizes up to --up-to are pursued and listed.
  rule.up_to = 16 * MiB;
  const StoppingDecision capped = decide(heaps, "glibc", named, rule, EARLY);
  ASSERT_EQ(capped.sizes.size(), 1U);
  EXPECT_EQ(capped.sizes[0].block_size, 16 * MiB);
}

TEST(CompareStopping, ProjectsFromTheUnroundedCyclesWhereEveryRunHasThem) {
  // Under a tick every reading is 0, which projects nothing; the cycles say 300 ns +- a little.
  auto runs = rounds_of(2, {64}, [](std::size_t, int, auto) { return std::uint64_t(0); });
  const StoppingDecision ticks = decide(HEAPS, "glibc", runs, {0.10, 2, 600}, {2, 1, 0.01});
  EXPECT_FALSE(at(ticks, 64).rounds_needed);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].cycle_nanoseconds = {300.0 + static_cast<double>(i % 3) * 20};
  }
  const StoppingDecision cycles = decide(HEAPS, "glibc", runs, {0.10, 2, 600}, {2, 1, 0.01});
  ASSERT_TRUE(at(cycles, 64).rounds_needed);
  EXPECT_LT(*at(cycles, 64).rounds_needed, 100);
  // One run without its cycle puts the size back on the ticks.
  runs[1].cycle_nanoseconds = {std::nullopt};
  EXPECT_FALSE(at(decide(HEAPS, "glibc", runs, {0.10, 2, 600}, {2, 1, 0.01}), 64).rounds_needed);
}

}  // namespace
