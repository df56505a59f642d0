// The program's clock readings against its report: a table of readings that are or are not the
// report's, and the real probe preloaded into the real heapsweep.
#include "compare/probe/cycle_readings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/probe/heap_proof.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// 2026-01-01 00:00:00 UTC, whatever the zone: heapsweep's ticks are differences.
constexpr std::int64_t START = 1767225600;

// A reading at `milliseconds` after START, the monotonic clock moving with it.
ClockReading at(double milliseconds) {
  const auto nanoseconds = static_cast<std::int64_t>(milliseconds * 1e6);
  // The monotonic clock starts at 1000 s instead of 0, since a monotonic value of 0 means that a
  // reading has no bracket. For 4.2 milliseconds this gives START, 4200000 ns, and 1000 s plus the
  // same 4200000 ns.
  return {START + nanoseconds / 1000000000, nanoseconds % 1000000000, 1000000000000 + nanoseconds,
          CLOCK_REALTIME, 0};
}

ReportLine line(std::uint64_t size, std::optional<std::uint64_t> ticks) {
  return {size, ticks, std::nullopt};
}

struct MatchCase {
  const char* what;
  std::vector<ClockReading> readings;
  std::vector<ReportLine> lines;
  // The report then has a refused block size, for which the program read the clock once more.
  bool refused;
  // False for a killed run, whose readings may go past its last complete line; when true, the
  // count must fit exactly.
  bool ended_well;
  std::string mismatch;  // a part of it; "" for readings that are the report's
  // One flag per line, saying whether its cycle has a usable time. It must not be longer than
  // lines, as the test indexes by it, and stays empty where a mismatch is expected.
  std::vector<bool> usable = {};
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.what;
}

class MatchReadings : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchReadings, TellsWhetherTheReadingsAreTheReports) {
  const MatchCase& c = GetParam();
  ParsedReport report;
  report.lines = c.lines;
  if (c.refused) {
    report.refused_block_size = c.lines.size() + 1;
  }
  const ReadingsMatch match = match_readings({c.readings, 0}, report, c.ended_well);
  if (c.mismatch.empty()) {
    EXPECT_EQ(match.mismatch, "");
    // There is one entry per line, a line without a usable time included, so a line and its cycle
    // share the same index.
    ASSERT_EQ(match.cycle_nanoseconds.size(), c.lines.size());
    for (std::size_t i = 0; i < c.usable.size(); ++i) {
      EXPECT_EQ(match.cycle_nanoseconds[i].has_value(), c.usable[i]) << "line " << i;
      if (match.cycle_nanoseconds[i]) {
        EXPECT_GE(*match.cycle_nanoseconds[i], 0) << "never a negative cycle";
      }
    }
  } else {
    EXPECT_NE(match.mismatch.find(c.mismatch), std::string::npos) << match.mismatch;
    EXPECT_TRUE(match.cycle_nanoseconds.empty());
  }
}

// Moves the wall clock alone and leaves the monotonic one, so the two disagree across the step.
// Negative seconds set it forward.
ClockReading set_back(ClockReading reading, std::int64_t seconds) {
  reading.seconds -= seconds;
  return reading;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchReadings,
    testing::Values(MatchCase{"two lines, under a tick and of 3 ticks",
                              {at(0), at(0.2), at(0.4), at(1.1), at(4.2)},
                              {line(1, std::nullopt), line(2, 3)},
                              false,
                              true,
                              "",
                              {true, true}},
                    MatchCase{"a refusal takes one reading more",
                              {at(0), at(0.2), at(0.4), at(0.5)},
                              {line(1, std::nullopt)},
                              true,
                              true,
                              "",
                              {true}},
                    MatchCase{"a run that ended well with a reading too few",
                              {at(0), at(0.2)},
                              {line(1, std::nullopt)},
                              false,
                              true,
                              "2 clock readings where the report's 1 lines take 3"},
                    MatchCase{"a run that ended well with readings of more lines than it printed",
                              {at(0), at(0.2), at(0.4), at(0.5), at(0.6)},
                              {line(1, std::nullopt)},
                              false,
                              true,
                              "5 clock readings"},
                    MatchCase{"a killed run keeps the readings past its last complete line",
                              {at(0), at(0.2), at(0.4), at(0.5), at(0.6), at(0.7)},
                              {line(1, std::nullopt)},
                              false,
                              false,
                              "",
                              {true}},
                    MatchCase{"a line whose ticks its readings do not give",
                              {at(0), at(0.2), at(2.4)},
                              {line(1, 3)},
                              false,
                              true,
                              "the line of 1 B says 3 ticks where its readings give 2 ticks"},
                    MatchCase{"a line of no tick whose readings give one",
                              {at(0), at(0.9), at(1.0)},
                              {line(1, std::nullopt)},
                              false,
                              true,
                              "says no tick where its readings give 1 ticks"},
                    MatchCase{"readings of another clock",
                              {at(0), {START, 0, 1, CLOCK_MONOTONIC, 0}, at(1)},
                              {line(1, std::nullopt)},
                              false,
                              true,
                              "reading 2 is not one of the wall clock"},
                    MatchCase{"the wall clock set back during a cycle: no tick, no negative cycle",
                              {at(0), at(5.0), set_back(at(5.3), 1), at(6.0), at(6.1)},
                              {line(1, std::nullopt), line(2, std::nullopt)},
                              false,
                              true,
                              "",
                              {false, true}},
                    MatchCase{"the wall clock set forward during a cycle: its ticks, but no cycle",
                              {at(0), at(1.0), set_back(at(2.0), -10), set_back(at(3.0), -10),
                               set_back(at(3.1), -10)},
                              {line(1, 10001), line(2, std::nullopt)},
                              false,
                              true,
                              "",
                              {false, true}}),
    NameFromWhat());

TEST(CycleNanoseconds, AllowsTheBracketsOwnCallsAndASlewingClock) {
  ClockReading first = at(10);
  ClockReading second = at(11);
  EXPECT_EQ(cycle_nanoseconds(first, second), 1e6);
  // The result is still the wall clock's difference of 1 ms, though the monotonic one is now 1.15
  // ms: that clock checks the cycle and is not its measure.
  first.monotonic_nanoseconds -= 150000;  // preempted between the bracket and the reading
  EXPECT_EQ(cycle_nanoseconds(first, second), 1e6);
  second.nanoseconds += 900;  // slewed by 0.09%
  EXPECT_TRUE(cycle_nanoseconds(first, second).has_value());
  first.monotonic_nanoseconds = 0;  // no bracket: only the order counts
  EXPECT_TRUE(cycle_nanoseconds(first, second).has_value());
  // Read in the wrong order, the readings go backwards.
  // NOLINTNEXTLINE(readability-suspicious-call-argument)
  EXPECT_FALSE(cycle_nanoseconds(second, first).has_value());
}

// The real probe in the real heapsweep: its readings are the report's, and the report's bytes
// are those of a run without it.
class ProbeInTheProgram : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("heapsweep-readings-" + std::to_string(getpid()));
    // A directory left by an earlier process with the same id could give the_readings a stale
    // file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ProgramResult run(const std::string& preload) {
    ProgramRun program;
    // LD_PRELOAD makes the loader bring in the library ahead of the program's own, and the second
    // variable names the directory where the_readings later looks for the probe's file.
    program.environment = {"LD_PRELOAD=" + preload, "HEAPSWEEP_PROBE_DIR=" + dir_.string()};
    return run_program(HEAPSWEEP_PROGRAM, program);
  }

  // Returns the first file found whose name starts with "readings-". A directory is listed in no
  // set order, so a test should make one probed run before calling it. Empty when there is no such
  // file.
  std::optional<Readings> the_readings() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind("readings-", 0) == 0) {
        return read_readings(entry.path());
      }
    }
    return std::nullopt;
  }

  std::filesystem::path dir_;
};

TEST_F(ProbeInTheProgram, KeepsTheReadingsBehindEveryLine) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep is not preloaded with the probe alone";
  }
  const ProgramResult result = run(HEAPSWEEP_PROBE_LIBRARY);
  ASSERT_EQ(result.exit_status, 0);
  const ParsedReport report = parse_report(result.standard_output);
  // A report that did not parse in full could fail the match for reasons that have nothing to do
  // with the probe.
  ASSERT_TRUE(report.problems.empty());
  const std::optional<Readings> readings = the_readings();
  ASSERT_TRUE(readings.has_value());
  const ReadingsMatch match = match_readings(*readings, report, true);
  EXPECT_EQ(match.mismatch, "");
  ASSERT_EQ(match.cycle_nanoseconds.size(), report.lines.size());
  for (std::size_t i = 0; i < report.lines.size(); ++i) {
    ASSERT_TRUE(match.cycle_nanoseconds[i].has_value()) << report.lines[i].block_size;
    EXPECT_GT(*match.cycle_nanoseconds[i], 0);
    // Within the tick the line shows, and the next.
    const double ticks = static_cast<double>(report.lines[i].ticks.value_or(0));
    // Both ends of a cycle are cut to whole ticks, so the real time differs from the shown one by
    // less than a tick: a line of 3 ticks lies between 2 and 4 ms. A line without ticks counts as
    // 0, and the check for more than 0 above is then its real lower bound.
    EXPECT_LT(*match.cycle_nanoseconds[i], (ticks + 1) * 1e6) << report.lines[i].block_size;
    EXPECT_GT(*match.cycle_nanoseconds[i], (ticks - 1) * 1e6) << report.lines[i].block_size;
  }
}

TEST_F(ProbeInTheProgram, LeavesTheReportsBytesAsTheyAre) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep is not preloaded with the probe alone";
  }
  // A clock that moves 1.5 ms at each query makes the report the same at every run.
  const ProgramResult without = run(HEAPSWEEP_STEPPING_CLOCK);
  // The loader searches preloaded libraries in the order listed, so the stepping clock comes
  // before the probe.
  const ProgramResult with =
      run(std::string(HEAPSWEEP_STEPPING_CLOCK) + ":" + HEAPSWEEP_PROBE_LIBRARY);
  ASSERT_EQ(without.exit_status, 0);
  ASSERT_EQ(with.exit_status, 0);
  // Counted from the first reading, the clock gives 0, 1.5, 3.0 ms and so on, and the first cycle
  // runs from the second reading to the third: cut to whole ticks, 3 - 1 = 2.
  EXPECT_NE(without.standard_output.find("      2.00 CLOCKS"), std::string::npos)
      << "the stepping clock reached the program";
  EXPECT_EQ(with.standard_output, without.standard_output);
  EXPECT_EQ(with.standard_error, without.standard_error);
  // What the program received was the stepping clock's: the probe called what its slot
  // would have reached.
  const std::optional<Readings> readings = the_readings();
  ASSERT_TRUE(readings.has_value());
  // Three readings are the fewest that a report of one line takes, and the lines below index the
  // first two.
  ASSERT_GE(readings->kept.size(), 3U);
  EXPECT_EQ(readings->kept[0].seconds, 1767225600);
  EXPECT_EQ(readings->kept[1].nanoseconds - readings->kept[0].nanoseconds, 1500000);
  EXPECT_EQ(match_readings(*readings, parse_report(with.standard_output), true).mismatch, "");
}

}  // namespace
