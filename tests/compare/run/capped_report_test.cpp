// Runs capped at a size: the cut report, which early ends are a failed run, and the reading at
// which the probe ends the sweep. The real heaps are in up_to_test.cpp and
// hostile_capped_runs_test.cpp.
#include "compare/run/capped_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/probe/capped_sweep.h"
#include "compare/results_json/rounds_json.h"
#include "compare/run/schedule.h"

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Sizes double from 1 to `last`, so 64 KiB gives 17 lines. The counter is 64 bits wide, which lets
// the loop for 2^31 step to 2^32 and stop. A refused size always brings its text along, and none
// leaves both empty.
ParsedReport report_to(std::uint64_t last, std::optional<std::uint64_t> refused) {
  ParsedReport report;
  for (std::uint64_t size = 1; size <= last; size *= 2) {
    report.lines.push_back({size,
                            size >= MiB ? std::optional<std::uint64_t>(size / MiB) : std::nullopt,
                            std::nullopt});
  }
  report.refused_block_size = refused;
  if (refused) {
    report.refusal = "malloc(): #125. Operation canceled";
  }
  return report;
}

// The size of the refusal decides, not its wording: both reports carry the same text. 16 MiB lies
// beyond the cap of 4 MiB and is dropped with its message, while 2 MiB lies below it and stays.
TEST(CompareCappedReport, CutsAReportAtItsSizeAndDropsARefusalBeyondIt) {
  const ParsedReport capped = cut_at(report_to(8 * MiB, 16 * MiB), 4 * MiB);
  ASSERT_EQ(capped.lines.size(), 23U);
  EXPECT_EQ(capped.lines.back().block_size, 4 * MiB);
  EXPECT_FALSE(capped.refused_block_size) << "a refusal beyond the size is the probe's doing";
  EXPECT_FALSE(capped.refusal);

  const ParsedReport refused_below = cut_at(report_to(MiB, 2 * MiB), 4 * MiB);
  EXPECT_EQ(refused_below.lines.size(), 21U);
  EXPECT_EQ(refused_below.refused_block_size, 2 * MiB) << "the heap's own refusal stays";
}

// `failure` is what is already known to have gone wrong with the process, and is empty for one
// that ended with status 0.
struct EarlyEnd {
  const char* name;
  ParsedReport report;
  std::string failure;
  std::string short_of;  // "" where the run counts as any run does
};

void PrintTo(const EarlyEnd& c, std::ostream* os) {
  *os << c.name;
}

class CompareCappedEnds : public testing::TestWithParam<EarlyEnd> {};

// All rows are judged against a size of 64 KiB. A message is due only when the report is readable,
// stops below that size, holds no refusal and has no failure of its own to tell.
TEST_P(CompareCappedEnds, NameARunThatEndedByItselfBeforeItsSize) {
  EXPECT_EQ(ended_short_of(GetParam().report, 64 * KiB, GetParam().failure), GetParam().short_of);
}

// Its lines end at 1 KiB without a refusal, so it would count as short of 64 KiB. Only the entry
// in `problems` keeps ended_short_of silent.
ParsedReport not_a_report() {
  ParsedReport report = report_to(KiB, std::nullopt);
  report.problems.emplace_back("not a report line");
  return report;
}

// Three rows stop after the line of 16 KiB and differ in one input each: a refusal of 32 KiB or a
// signal makes the result empty, and neither gives the message. The names go to gtest as they are,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareCappedEnds,
    testing::Values(
        EarlyEnd{"EndedByTheProbeAfterItsSize", report_to(64 * KiB, 128 * KiB), "", ""},
        EarlyEnd{"WholeSweep", report_to(std::uint64_t{1} << 31, std::nullopt), "", ""},
        EarlyEnd{"TheHeapRefusedBelowTheSize", report_to(16 * KiB, 32 * KiB), "", ""},
        EarlyEnd{"EndedAfterALineBeforeTheSize", report_to(16 * KiB, std::nullopt), "",
                 "heapsweep ended with status 0 after the line of 16 KiB, short of 64 KiB and "
                 "with no refusal"},
        EarlyEnd{"EndedBeforeAnyLine", ParsedReport{}, "",
                 "heapsweep ended with status 0 before its first line, short of 64 KiB and with "
                 "no refusal"},
        EarlyEnd{"KilledBeforeTheSize", report_to(16 * KiB, std::nullopt),
                 "was ended by signal 9 (Killed)", ""},
        EarlyEnd{"NotAReport", not_a_report(), "", ""}),
    [](const testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

TEST(CompareCappedReport, EndsTheSweepAtTheOpeningReadingOfTheSizePastTheLargest) {
  // Reading 0 is the start-up snapshot; size 2^k opens at reading 2k + 1.
  EXPECT_EQ(probe::reading_past(1), 3U);
  // 64 KiB is 2^16, so the sweep ends where 2^17 opens, at reading 35.
  EXPECT_EQ(probe::reading_past(64 * KiB), 2U * 17 + 1);
  EXPECT_EQ(probe::reading_past(std::uint64_t{1} << 30), 2U * 31 + 1);
  // No size follows 2^31, so 0 stands for "do not end the sweep". It cannot be mistaken for a real
  // answer, as the smallest of those is 3.
  EXPECT_EQ(probe::reading_past(std::uint64_t{1} << 31), 0U) << "the whole sweep goes on";
}

// A folder of the release that capped its runs under address-space limits keeps them in
// "rounds"; --from reads it, and what it writes again has none.
TEST(CompareCappedReport, ReadsTheLimitsOfAnEarlierReleaseAndWritesNone) {
  const nlohmann::json earlier = nlohmann::json::parse(R"({
      "up_to": 65536, "precision_percent": null, "max_time_seconds": null, "rounds": 10,
      "seconds": 1.5, "stopped": null, "sizes": [],
      "address_limits": [{"heap": "glibc", "up_to": 65536, "address_limit_bytes": 3600384}]})");
  RoundsTaken taken;
  // read_rounds returns the problem as text, so an empty string is success. It has to accept the
  // key address_limits even though nothing of it is written again.
  ASSERT_EQ(read_rounds(earlier, taken), "");
  EXPECT_EQ(taken.up_to, 64 * KiB);
  EXPECT_EQ(taken.rounds, 10);
  nlohmann::json written = rounds_json(taken);
  EXPECT_FALSE(written.contains("address_limits"));
  // Putting the dropped key back makes one comparison cover all the others. The null members count
  // too: had the writer left them out, the two objects would differ.
  written["address_limits"] = earlier["address_limits"];
  EXPECT_EQ(written, earlier) << "nothing else is lost";
}

// next_round is asked for one round at a time, since a capped comparison need not know their
// number beforehand. Put together, the rounds must match the plan made in one go: two warm-ups and
// four measured rounds of three heaps, both from the same 7.
TEST(CompareCappedReport, HandsOutRoundsInTheOrderOfTheWholePlan) {
  Schedule schedule(3, 7);
  std::vector<PlannedRun> rounds;
  for (int round = 0; round < 6; ++round) {
    const std::vector<PlannedRun> next = schedule.next_round(round < 2, 4 * MiB);
    // The cap is handed in with each round and has to reach every run of it; plan_runs takes no
    // cap, so the loop below does not compare it.
    EXPECT_TRUE(std::all_of(next.begin(), next.end(),
                            [](const PlannedRun& run) { return run.up_to == 4 * MiB; }));
    rounds.insert(rounds.end(), next.begin(), next.end());
  }
  const std::vector<PlannedRun> plan = plan_runs(3, 4, 2, 7);
  // Has to hold before the loop, which uses the plan's indices on `rounds` as well.
  ASSERT_EQ(rounds.size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(rounds[i].heap, plan[i].heap) << i;
    EXPECT_EQ(rounds[i].number, plan[i].number) << i;
    EXPECT_EQ(rounds[i].warmup, plan[i].warmup) << i;
  }
}

}  // namespace
