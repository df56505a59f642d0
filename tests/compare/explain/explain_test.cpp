// The explaining run, checked against what is known of each heap: glibc maps a block of its own
// above its threshold and faults in every page of it; tcmalloc serves small blocks from memory
// it holds; two fake heaps with a pattern by construction; and the companion as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compare/explain/cause.h"
#include "compare/explain/cycle_costs.h"
#include "compare/explain/explain_chart.h"
#include "compare/explain/explain_run.h"
#include "compare/heaps.h"
#include "compare/results_json/results_json.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// Built by joining string literals, so the architecture macro has to expand to a literal. The
// library may be absent on a machine, and the test that preloads it checks for the path first and
// skips itself.
const std::string TCMALLOC = "/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/libtcmalloc_minimal.so.4";

// An empty problem means that the run gave figures, and each test asserts this before it reads
// heap.
struct Explained {
  std::string problem;
  HeapExplanation heap;
};

// Runs one heap with a limit of 300 seconds, the fifth argument, which is ample for a whole traced
// sweep. The refused flag is dropped here, so a test that wants it, or a short limit, calls
// explain_heap itself.
Explained explain(const Heap& heap) {
  Explained explained;
  bool refused = false;
  explained.problem = explain_heap(HEAPSWEEP_PROGRAM, HEAPSWEEP_EXPLAIN_LIBRARY, heap, 300,
                                   explained.heap, refused);
  return explained;
}

// The result refers into heap.cycles, so the explanation has to outlive it. A missing size throws,
// which gtest reports as a failure of the running test, instead of reading past the end of the
// vector.
const CycleCost& cycle_at(const HeapExplanation& heap, std::uint64_t size) {
  const auto found = std::find_if(heap.cycles.begin(), heap.cycles.end(),
                                  [&](const CycleCost& c) { return c.block_size == size; });
  if (found == heap.cycles.end()) {
    throw std::runtime_error("no cycle of " + std::to_string(size) + " bytes");
  }
  return *found;
}

// Adds up the numbers of calls and leaves the bytes out. The tests take a sum of 0 as proof that a
// heap asked the system for nothing, so a kind of call added to MemoryCalls has to be added here
// too, or those checks would not notice it.
std::int64_t all_calls(const MemoryCalls& c) {
  return c.mmap.calls + c.munmap.calls + c.madvise.calls + c.mremap.calls + c.brk.calls;
}

// Rounds up to whole pages: with pages of 4096 bytes, 1 and 4096 bytes give 1 page and 4097 bytes
// give 2. The result is signed so that it compares directly with the fault counts.
std::int64_t pages_of(std::uint64_t bytes) {
  return static_cast<std::int64_t>((bytes + PAGE_BYTES - 1) / PAGE_BYTES);
}

class ExplainingRun : public testing::Test {
 protected:
  // A skip in SetUp keeps gtest from running the test's body, so no test of this fixture starts a
  // traced run in a sanitized build.
  void SetUp() override {
    if (SANITIZED) {
      GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
    }
  }
};

TEST_F(ExplainingRun, GlibcMapsEachBlockAboveItsThresholdAndFaultsInEveryPageOfIt) {
  const Explained glibc = explain({"glibc", ""});
  ASSERT_EQ(glibc.problem, "");
  // Every size from 1 B to 2 GiB; a 32-bit build's address space may refuse 2 GiB.
  ASSERT_GE(glibc.heap.cycles.size(), 31U);
  for (const CycleCost& c : glibc.heap.cycles) {
    const std::uint64_t size = c.block_size;
    // The sizes between 1 KiB and 256 KiB are left unchecked one by one, since glibc's default
    // threshold of 128 KiB lies among them. Freeing a mapped block can raise that threshold to the
    // block's size, but each size is double the one before, so the next block still lies above it.
    if (size < std::uint64_t{256} * 1024) {
      continue;
    }
    EXPECT_EQ(c.calls.mmap.calls, 1) << size;
    EXPECT_EQ(c.calls.munmap.calls, 1) << size;
    // At least the size and not exactly it: glibc adds its own header and maps whole pages. The
    // unmapped bytes must then match the mapped ones to the byte.
    EXPECT_GE(c.calls.mmap.bytes, size) << size;
    EXPECT_EQ(c.calls.munmap.bytes, c.calls.mmap.bytes) << size;
    const auto pages = static_cast<double>(pages_of(size));
    // This check and the next one bound the faults from both sides. A block of 256 KiB is 64 pages
    // and 5% of that is 3.2, so 64 to 67 faults pass, which leaves room for the page that the
    // header adds.
    EXPECT_NEAR(static_cast<double>(c.minor_faults), pages, pages * 0.05) << size;
    EXPECT_GE(c.minor_faults, pages_of(size)) << size << ": a fresh page per 4 KiB touched";
    EXPECT_EQ(c.voluntary_switches, 0) << size << ": the tracer's own stops are taken back";
  }
  for (std::uint64_t size = 1; size <= 1024; size *= 2) {
    EXPECT_EQ(all_calls(cycle_at(glibc.heap, size).calls), 0) << size << ": from its arena";
  }
  // Compares the sum over the cycles with the figure for the whole process, which catches faults
  // counted twice or lost between readings. The sizes up to 2 GiB add up to about 4 GiB, or
  // 1048576 pages, so the 1% allowed for start-up and the work between cycles is some ten thousand
  // faults.
  std::int64_t cycle_faults = 0;
  for (const CycleCost& c : glibc.heap.cycles) {
    cycle_faults += c.minor_faults;
  }
  EXPECT_LE(cycle_faults, glibc.heap.run_usage.minor_faults) << "no more than the whole run's";
  EXPECT_GE(static_cast<double>(cycle_faults),
            0.99 * static_cast<double>(glibc.heap.run_usage.minor_faults))
      << "nearly all of them";
}

TEST_F(ExplainingRun, TcmallocServesSmallBlocksFromMemoryItHoldsWithoutASystemCall) {
  if (!std::filesystem::exists(TCMALLOC)) {
    GTEST_SKIP() << TCMALLOC << " is not installed";
  }
  const Explained tcmalloc = explain({"tcmalloc", TCMALLOC});
  ASSERT_EQ(tcmalloc.problem, "");
  // Covers the 19 powers of two from 1 B to 256 KiB. A size that the sweep did not reach makes
  // cycle_at throw, so a short sweep cannot pass for a quiet one.
  for (std::uint64_t size = 1; size <= std::uint64_t{256} * 1024; size *= 2) {
    EXPECT_EQ(all_calls(cycle_at(tcmalloc.heap, size).calls), 0) << size;
  }
  // A block of 1 MiB and up mostly reuses the pages the one before it faulted in: half of its
  // own. Not always: some runs fault in 56% at 32 MiB, or every page at 4 MiB.
  int half = 0;
  for (std::uint64_t size = 1 << 20; size <= (std::uint64_t{256} << 20); size *= 2) {
    const std::int64_t faults = cycle_at(tcmalloc.heap, size).minor_faults;
    // Half of the pages is a firm lower bound for each size, as the block before was half as large
    // and can have left no more than that behind.
    EXPECT_GE(faults, pages_of(size) / 2) << size;
    // Counts the sizes that stay within 60% of their pages, in whole numbers. For 1 MiB, 256
    // pages, that means 128 to 153 faults. The margin takes in a run at 56%, and a run that faults
    // in every page is not counted.
    half += faults <= pages_of(size) * 6 / 10 ? 1 : 0;
  }
  EXPECT_GE(half, 7) << "of the 9 sizes from 1 MiB to 256 MiB";
}

TEST_F(ExplainingRun, AHeapThatMapsEveryBlockShowsOneMapAndUnmapAndEveryPagePerCycle) {
  const Explained maps = explain({"maps", HEAPSWEEP_MAPS_EVERY_BLOCK});
  ASSERT_EQ(maps.problem, "");
  ASSERT_EQ(maps.heap.cycles.size(), 27U) << "1 B to 64 MiB, then the refusal";
  // Besides the block, a cycle whose opening reading starts a new second holds the clock's
  // conversion of it, which allocates and frees 15 bytes ("/etc/localtime" copied by the C
  // library's tzset): a second mapping of 15 + 16 bytes here, served from the arena by a real
  // heap. The clock converts once a second, so a run of a fraction of one has a cycle or two so.
  constexpr std::uint64_t READING_BYTES = 15 + 16;
  // Counted over the whole sweep and bounded after the loop, so that a second mapping in cycle
  // after cycle cannot be excused as the clock's conversion.
  int converting_cycles = 0;
  for (const CycleCost& c : maps.heap.cycles) {
    // Just the count 2 marks a converting cycle. With 0 or 3 mappings this is false, and the next
    // check then asks for 1 and fails.
    const bool converts = c.calls.mmap.calls == 2;
    converting_cycles += converts ? 1 : 0;
    EXPECT_EQ(c.calls.mmap.calls, converts ? 2 : 1) << c.block_size;
    EXPECT_EQ(c.calls.munmap.calls, c.calls.mmap.calls) << c.block_size;
    // This heap puts 16 bytes before each block and maps exactly that sum. A block of 1 B
    // therefore takes 17 bytes, or 48 in a cycle that also converts the clock's second.
    EXPECT_EQ(c.calls.mmap.bytes, c.block_size + 16 + (converts ? READING_BYTES : 0))
        << c.block_size;
    EXPECT_EQ(c.calls.munmap.bytes, c.calls.mmap.bytes) << c.block_size;
    // Since the unmaps equal the maps, a total of twice the maps leaves no room for an madvise,
    // mremap or brk.
    EXPECT_EQ(all_calls(c.calls), 2 * c.calls.mmap.calls) << c.block_size;
    // Every page of the block with its header, each once, and the reading's page.
    EXPECT_GE(c.minor_faults, pages_of(c.block_size + 16)) << c.block_size;
    // The header can push a block onto one more page: 4096 bytes become 4112, which is 2 pages, so
    // 2 to 4 faults pass. The upper bound shows that pages are not faulted in twice.
    EXPECT_LE(c.minor_faults, pages_of(c.block_size + 16) + 2) << c.block_size;
  }
  EXPECT_LE(converting_cycles, 3);
}

TEST_F(ExplainingRun, AHeapThatNeverReturnsMemoryMakesNoCallForWhatItHoldsAndNoUnmap) {
  const Explained keeps = explain({"keeps", HEAPSWEEP_KEEPS_MEMORY});
  ASSERT_EQ(keeps.problem, "");
  ASSERT_EQ(keeps.heap.cycles.size(), 25U) << "1 B to 16 MiB, then the refusal";
  for (const CycleCost& c : keeps.heap.cycles) {
    // The boundary belongs to the arena: a block of exactly 1 MiB makes no call, and 2 MiB is the
    // first size with a mapping of its own.
    if (c.block_size <= (1U << 20)) {
      EXPECT_EQ(all_calls(c.calls), 0) << c.block_size << ": from its arena";
    } else {
      EXPECT_EQ(c.calls.mmap.calls, 1) << c.block_size;
      // Together with the single mmap above, a total of 1 rules out the other four kinds of call.
      EXPECT_EQ(all_calls(c.calls), 1) << c.block_size << ": never an munmap";
    }
  }
}

TEST_F(ExplainingRun, EndsATracedRunPastItsTimeWithItsProcessGroup) {
  // The variable makes the fake heap hang at 1 MiB, in the middle of the sweep, so cycles have
  // already been completed when the limit of 1 second passes.
  Heap hanging{"hangs", HEAPSWEEP_MAPS_EVERY_BLOCK, {"HEAPSWEEP_FAKE_HANG_AT=1048576"}};
  HeapExplanation explained;
  bool refused = false;
  const auto started = std::chrono::steady_clock::now();
  const std::string problem =
      explain_heap(HEAPSWEEP_PROGRAM, HEAPSWEEP_EXPLAIN_LIBRARY, hanging, 1, explained, refused);
  EXPECT_EQ(problem, "the traced run timed out after 1 s (--timeout)");
  EXPECT_FALSE(refused);
  // The 10 seconds leave a slow machine plenty of room and still fail if the run is waited for
  // much beyond its limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // A run that timed out hands over no figures at all, not those of the sizes it finished before
  // it hung.
  EXPECT_TRUE(explained.cycles.empty());
  int status = 0;
  // With WNOHANG, waitpid returns -1 only if this process has no child left. It would give 0 for a
  // child still running and a process id for one that has ended unreaped, so this also shows that
  // the program was killed.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "no child is left unreaped";
}

// Threads that make memory calls without pause keep a stop always waiting for the tracer:
// its time limit is still kept.
TEST_F(ExplainingRun, KeepsItsTimeLimitWhileTheHeapsThreadsStopItWithoutPause) {
  // A tracer that looked at its clock only when no stop was waiting would never get to it with
  // this heap.
  Heap spinning{"spinning", HEAPSWEEP_SPINNING_HEAP};
  HeapExplanation explained;
  bool refused = false;
  const auto started = std::chrono::steady_clock::now();
  const std::string problem =
      explain_heap(HEAPSWEEP_PROGRAM, HEAPSWEEP_EXPLAIN_LIBRARY, spinning, 1, explained, refused);
  EXPECT_EQ(problem, "the traced run timed out after 1 s (--timeout)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "no child is left unreaped";
}

TEST_F(ExplainingRun, FollowsTheThreadsAHeapStartsAndCountsTheirCalls) {
  const Explained threaded = explain({"threaded", HEAPSWEEP_THREADED_HEAP});
  ASSERT_EQ(threaded.problem, "") << "the thread's calls are traced, not refused";
  // Summed over all cycles, because the moment at which the thread maps a page, and so the cycle
  // that it falls in, depends on timing.
  std::int64_t maps = 0;
  for (const CycleCost& c : threaded.heap.cycles) {
    maps += c.calls.mmap.calls;
  }
  // glibc maps the 14 sizes from 256 KiB up; the thread maps a page every millisecond of them.
  EXPECT_GT(maps, 14);
}

// A heap's helper process, forked before main, inherits the filter that stops memory calls
// for the tracer: untraced, its calls would fail (ENOSYS) and its exec'd programs too. Traced,
// its calls are its own, counted in no cycle of the program's, and a program it starts with the
// explaining library preloaded adds no table of readings to the program's.
TEST_F(ExplainingRun, LetsTheProcessesAHeapForksRunUncountedBesideTheProgram) {
  // A plain glibc run is the measure for the forking one. The two are compared by position, so
  // equal numbers of cycles are asserted before the loop indexes both.
  const Explained glibc = explain({"glibc", ""});
  const Explained forking = explain(
      {"forking", HEAPSWEEP_FORKING_HEAP, {"HEAPSWEEP_FAKE_EXEC=" HEAPSWEEP_EXITS_AT_ONCE}});
  ASSERT_EQ(glibc.problem, "");
  ASSERT_EQ(forking.problem, "") << "the helper's calls and its exec go through";
  ASSERT_EQ(forking.heap.cycles.size(), glibc.heap.cycles.size());
  for (std::size_t i = 0; i < glibc.heap.cycles.size(); ++i) {
    EXPECT_EQ(all_calls(forking.heap.cycles[i].calls), all_calls(glibc.heap.cycles[i].calls))
        << forking.heap.cycles[i].block_size << ": the helper's page a millisecond is not counted";
  }
}

// The readings, the tracer's calls and the report must agree, or nothing is said.
struct CostsCase {
  const char* name;
  // The table as the explaining library writes it: a header line, then one line of eight numbers
  // for each clock reading.
  std::string readings;
  std::size_t marks;  // entries of the tracer's calls
  // The program's printed report, which gives the block sizes and, by its number of lines, how
  // many readings there should be.
  std::string report;
  std::string error;  // "" for figures
};

// gtest finds this overload by the argument's type and prints a failing case by its name instead
// of as raw bytes.
void PrintTo(const CostsCase& c, std::ostream* out) {
  *out << c.name;
}

// A report of two sizes, 1 and 2, with the line ends that the program prints. Two lines go with
// five readings: one at the start and a pair around each cycle.
const std::string TWO_LINES = "           1\r\n           2      1.00 CLOCKS        0 MB/sec\r\n";

class CycleCostsCases : public testing::TestWithParam<CostsCase> {};

TEST_P(CycleCostsCases, PairTheReadingsAroundEachCycleOrSayWhyNot) {
  const CostsCase& c = GetParam();
  std::vector<MemoryCalls> calls(c.marks);
  std::vector<std::int64_t> stops(c.marks);
  // An entry's index is the number of clock readings made before its calls. Entry 4 thus lies
  // between the fourth and the fifth reading, which enclose the second cycle, and its one mmap of
  // 8192 bytes has to appear there. The two stops are for the tracer to take back from the
  // voluntary switches.
  if (c.marks > 4) {
    calls[4].mmap = {1, 8192};
    stops[4] = 2;
  }
  const CycleCostsResult result = cycle_costs(c.readings, calls, stops, parse_report(c.report));
  EXPECT_EQ(result.error, c.error);
  // A case that expects an error ends with the comparison of the message. The figures below are
  // worked out from the table in FIVE, so a new case without an error has to use the same
  // readings.
  if (c.error.empty()) {
    ASSERT_EQ(result.cycles.size(), 2U);
    EXPECT_EQ(result.cycles[1].block_size, 2U);
    EXPECT_EQ(result.cycles[1].minor_faults, 3);
    EXPECT_EQ(result.cycles[1].voluntary_switches, 1) << "3 less the tracer's 2 stops";
    EXPECT_EQ(result.cycles[1].user_us, 40);
    EXPECT_EQ(result.cycles[1].calls.mmap.bytes, 8192U);
    EXPECT_EQ(result.cycles[0].nanoseconds, 240.0) << "the program's own clock values";
    // The fourth reading is at 100 s and 900 ns and the fifth at 101 s and 700 ns, so the
    // difference is 1000000000 - 200. Subtracting the nanoseconds alone would give -200.
    EXPECT_EQ(result.cycles[1].nanoseconds, 999999800.0) << "across a second";
  }
}

// The header holds the format's version, the number of readings kept and the number that found no
// room. The first reading belongs to no cycle, the second and third enclose block size 1 and the
// last two block size 2. Between those two the first number goes from 2 to 5, 3 minor faults, the
// third from 5 to 8, 3 voluntary switches, and the fifth from 10 to 50, 40 us of user time.
const std::string FIVE =
    "heapsweep-explain 2 5 0\n1 0 0 0 0 0 100 0\n1 0 0 0 0 0 100 10\n1 0 0 0 0 0 100 250\n"
    "2 0 5 0 10 0 100 900\n5 0 8 0 50 0 101 700\n";

// Each refused case breaks one agreement. With 5 readings kept and 2 without room the clock was
// read 7 times, and a report of 3 lines takes 2 * 3 + 1 = 7 readings. Of the tracer's entries, 6
// are allowed for 5 readings, as the last holds what follows the final reading, but a seventh
// means a reading that the table lacks. The names become part of the test names, so they keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CycleCostsCases,
    testing::Values(
        CostsCase{"agreeing", FIVE, 6, TWO_LINES, ""},
        CostsCase{"calls_end_early", FIVE, 5, TWO_LINES, ""},
        CostsCase{"nothing_written", "", 6, TWO_LINES,
                  "the explaining library wrote nothing (was it preloaded?)"},
        CostsCase{"another_header", "heapsweep-explain 9 5 0\n", 6, TWO_LINES,
                  "the explaining library's table does not start with \"heapsweep-explain 2\""},
        CostsCase{"the_version_before", "heapsweep-explain 1 5 0\n", 6, TWO_LINES,
                  "the explaining library's table does not start with \"heapsweep-explain 2\""},
        CostsCase{"table_overflowed", "heapsweep-explain 2 5 2\n", 6, TWO_LINES,
                  "the program read its clock 7 times, more than a sweep does"},
        CostsCase{"cut_short", "heapsweep-explain 2 5 0\n1 0 0 0 0 0 1 0\n", 6, TWO_LINES,
                  "the explaining library's table was cut short: 1 of 5 readings"},
        CostsCase{"not_numbers", "heapsweep-explain 2 1 0\n1 0 x 0 0 0 1 0\n", 6, TWO_LINES,
                  "the explaining library's table has a line that is not eight numbers"},
        CostsCase{"six_numbers", "heapsweep-explain 2 1 0\n1 0 0 0 0 0\n", 6, TWO_LINES,
                  "the explaining library's table has a line that is not eight numbers"},
        CostsCase{"another_count_of_readings", FIVE, 6,
                  "           1\r\n           2\r\n           4\r\n",
                  "the program read its clock 5 times, where a report of 3 lines takes 7"},
        CostsCase{"calls_after_the_last_reading", FIVE, 7, TWO_LINES,
                  "the tracer saw memory calls after clock reading 6 of 5"}),
    [](const testing::TestParamInfo<CostsCase>& info) { return std::string(info.param.name); });

// Sets just the figures that the cause tests vary. The other kinds of call stay as CycleCost
// starts them, and a test that needs one sets it afterwards.
CycleCost cost(std::uint64_t size, std::int64_t faults, std::int64_t maps, std::int64_t unmaps) {
  CycleCost c;
  c.block_size = size;
  c.minor_faults = faults;
  c.calls.mmap.calls = maps;
  c.calls.munmap.calls = unmaps;
  return c;
}

TEST(Cause, SaysFromTheFiguresWhatEachHeapCostTheSystem) {
  const std::uint64_t mib = 1 << 20;
  // A block of 16 MiB is 4096 pages, so 4097 faults are every page and one for the header, while
  // the 2048 of the reusing heap are exactly half. The wording has to hold for both sizes of the
  // group.
  const std::vector<CycleCost> mapping = {cost(16 * mib, 4097, 1, 1), cost(32 * mib, 8193, 1, 1)};
  const std::vector<CycleCost> reusing = {cost(16 * mib, 2048, 0, 0), cost(32 * mib, 4096, 0, 0)};
  EXPECT_EQ(cause_clause("glibc", mapping, "tcmalloc", reusing, {16 * mib, 32 * mib}),
            "glibc maps and unmaps each block and faults in every page on every cycle, tcmalloc "
            "makes no memory system call and faults in half of its pages");
  // The same figures on both sides leave nothing in the system's work to explain the difference,
  // so the clause says so once for both instead of repeating itself.
  EXPECT_EQ(cause_clause("a", mapping, "b", mapping, {16 * mib}),
            "each maps and unmaps each block and faults in every page on every cycle: the "
            "difference lies in the heaps' own work");
  EXPECT_EQ(cause_clause("a", mapping, "b", reusing, {64 * mib}), "") << "no figures, no words";
  // Two maps without an unmap do not fit the phrase for mapping each block, so the calls are given
  // as numbers and only the faults keep their phrase.
  std::vector<CycleCost> advising = {cost(16 * mib, 4097, 2, 0), cost(32 * mib, 8193, 2, 0)};
  for (CycleCost& c : advising) {
    c.calls.madvise.calls = 1;
  }
  EXPECT_EQ(cause_clause("glibc", mapping, "jemalloc", advising, {16 * mib, 32 * mib}),
            "glibc maps and unmaps each block and faults in every page on every cycle, jemalloc "
            "makes 2 mmap and 1 madvise per cycle and faults in every page on every cycle");
  // A block of 64 bytes lies within one page, so a share of its pages would say nothing, and its
  // faults are given as a plain number per cycle.
  const std::vector<CycleCost> small = {cost(64, 0, 0, 0)};
  const std::vector<CycleCost> small_faulting = {cost(64, 3, 1, 0)};
  EXPECT_EQ(cause_clause("a", small, "b", small_faulting, {64}),
            "a makes no memory system call and takes no page fault, b makes 1 mmap per cycle and "
            "takes 3 page faults per cycle");
}

TEST(Cause, GoesBesideEachCalledDifferenceOfTheVerdictLine) {
  const std::uint64_t mib = 1 << 20;
  Analysis analysis;
  analysis.baseline = "glibc";
  const SpeedRatio ratio{2, 1.9, 2.1};
  // Two neighbouring sizes with the same verdict form one group and the third has none to explain.
  // The line given here is a placeholder that the expected text no longer contains, which shows
  // that add_causes writes the line anew from the verdicts.
  analysis.verdicts.push_back({"tcmalloc",
                               {{16 * mib, Verdict::FASTER, ratio, std::nullopt},
                                {32 * mib, Verdict::FASTER, ratio, std::nullopt},
                                {64 * mib, Verdict::NO_CLEAR_DIFFERENCE, ratio, std::nullopt}},
                               "tcmalloc: the line"});
  Explanation explanation;
  // There are no figures for 64 MiB, and none are needed: a size without a clear difference gets
  // no cause. The heaps carry the same names as the baseline and the verdict.
  explanation.heaps = {
      {"glibc", {cost(16 * mib, 4097, 1, 1), cost(32 * mib, 8193, 1, 1)}, {}, 0},
      {"tcmalloc", {cost(16 * mib, 2048, 0, 0), cost(32 * mib, 4096, 0, 0)}, {}, 0}};
  add_causes(analysis, explanation);
  // Beside its group, not at the end of the line, where it read as the last clause's.
  EXPECT_EQ(analysis.verdicts[0].line,
            "tcmalloc: 2.0x faster than glibc from 16 MiB to 32 MiB (each size's 95% CI within "
            "1.9-2.1); why: glibc maps and unmaps each block and faults in every page on every "
            "cycle, tcmalloc makes no memory system call and faults in half of its pages; no clear "
            "difference at 64 MiB");
}

// The companion as a user runs it.
class ExplainingCompanion : public testing::Test {
 protected:
  void SetUp() override {
    if (SANITIZED) {
      GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
    }
    // The process id and the test's name keep tests that run side by side out of each other's
    // folders. What an earlier process with the same id may have left is removed before the folder
    // is made.
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-explain-" + std::to_string(getpid()) + "-" +
            test_name_from(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Compares the two fake heaps with one run each and writes to the folder out below dir_. With a
  // wrapper, that program is started instead and gets the companion's path and arguments to run.
  ProgramResult compare(std::vector<std::string> more, const std::string& out,
                        const std::string& wrapper = "") {
    ProgramRun run;
    run.arguments = {"--heaps",   "maps,keeps",
                     "--heap",    std::string("maps=") + HEAPSWEEP_MAPS_EVERY_BLOCK,
                     "--heap",    std::string("keeps=") + HEAPSWEEP_KEEPS_MEMORY,
                     "--runs",    "1",
                     "--out",     (dir_ / out).string(),
                     "--program", HEAPSWEEP_PROGRAM};
    run.arguments.insert(run.arguments.end(), more.begin(), more.end());
    if (wrapper.empty()) {
      return run_program(HEAPSWEEP_COMPARE, run);
    }
    // The path goes in front of all the arguments, including those from more, because the wrapper
    // takes its first argument as the program to run.
    run.arguments.insert(run.arguments.begin(), HEAPSWEEP_COMPARE);
    return run_program(wrapper, run);
  }

  // Reads in binary so that two files compare byte for byte. A file that cannot be opened gives an
  // empty string, not an error.
  static std::string contents_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Neither heaps nor a program are named, so whatever the new folder contains has to come from
  // the files of the old one.
  static ProgramResult rebuild(const std::filesystem::path& from,
                               const std::filesystem::path& out) {
    ProgramRun run;
    run.arguments = {"--from", from.string(), "--out", out.string()};
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  std::filesystem::path dir_;
};

TEST_F(ExplainingCompanion, WritesExplainCsvResultsJsonAndThePageAndRebuildsThemFromTheFolder) {
  const ProgramResult made = compare({}, "made");
  ASSERT_EQ(made.exit_status, 0) << made.standard_error;
  const std::string csv = contents_of(dir_ / "made" / "explain.csv");
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // header is the very first thing in the file.
  EXPECT_EQ(csv.rfind("heap,block_size,minor_faults,", 0), 0U) << csv;
  // These are the last sizes that the two fake heaps serve, 64 MiB and 16 MiB, so finding both
  // rows shows that each sweep was recorded up to its refusal.
  EXPECT_NE(csv.find("\nmaps,67108864,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nkeeps,16777216,"), std::string::npos) << csv;
  const auto document = nlohmann::json::parse(contents_of(dir_ / "made" / "results.json"));
  EXPECT_EQ(document.at("format_version"), RESULTS_FORMAT_VERSION);
  EXPECT_EQ(document.at("explanation").at("heaps").size(), 2U);
  EXPECT_NE(contents_of(dir_ / "made" / "report.html").find("What each cycle cost the system"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "made" / "explain.svg"));

  const ProgramResult rebuilt = rebuild(dir_ / "made", dir_ / "again");
  ASSERT_EQ(rebuilt.exit_status, 0) << rebuilt.standard_error;
  EXPECT_EQ(contents_of(dir_ / "again" / "explain.csv"), csv) << "the same figures, read back";

  // A folder of the first format, which had no explanation, is still read: without the fields
  // that came after it (one of them there is refused: hostile_precision_from_test).
  auto older = document;
  older.erase("explanation");
  older.erase("rounds");
  for (auto& run : older.at("runs")) {
    run.erase("up_to");
    run.erase("cycle_ns");
  }
  older["format_version"] = 1;
  std::filesystem::remove(dir_ / "made" / "results.json");
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the companion is started to read it.
  std::ofstream(dir_ / "made" / "results.json") << older.dump(2);
  const ProgramResult from_older = rebuild(dir_ / "made", dir_ / "older");
  ASSERT_EQ(from_older.exit_status, 0) << from_older.standard_error;
  // Without an explanation in the old folder no table is written, and the new results.json holds
  // the field as null instead of leaving it out.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "older" / "explain.csv"));
  EXPECT_TRUE(nlohmann::json::parse(contents_of(dir_ / "older" / "results.json"))
                  .at("explanation")
                  .is_null());
}

TEST_F(ExplainingCompanion, MakesNoExplainingRunWithNoExplain) {
  const ProgramResult result = compare({"--no-explain"}, "out");
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "explain.csv"));
  // The progress messages must not mention the explaining runs either, which shows that they were
  // not made, beyond their results being left out.
  EXPECT_EQ(result.standard_error.find("explaining runs"), std::string::npos);
  EXPECT_EQ(contents_of(dir_ / "out" / "report.html").find("What each cycle cost"),
            std::string::npos);
}

TEST_F(ExplainingCompanion, GoesOnWithoutTheExplanationWhenTracingIsRefusedAndSaysSoOnce) {
  // The wrapper has ptrace denied to the companion it starts. A refusal costs only the
  // explanation, so the exit status is still 0.
  const ProgramResult result = compare({}, "out", HEAPSWEEP_DENIES_PTRACE);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string said =
      "no explanation: tracing was refused (ptrace(PTRACE_TRACEME): "
      "Operation not permitted); the comparison goes on without it";
  const std::size_t first = result.standard_error.find(said);
  EXPECT_NE(first, std::string::npos) << result.standard_error;
  // The search goes on one character after the first match, so it finds only a second one. Two
  // heaps are compared here, and a message for each of them would fail.
  EXPECT_EQ(result.standard_error.find(said, first + 1), std::string::npos) << "said once";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "explain.csv"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "runs.csv")) << "the comparison went on";
  const auto document = nlohmann::json::parse(contents_of(dir_ / "out" / "results.json"));
  EXPECT_EQ(document.at("explanation").at("notes").size(), 1U);
}

}  // namespace

namespace {

// A results.json whose explanation was tampered with: --from refuses it, names the cause and
// makes no folder.
struct TamperedExplanationCase {
  const char* name;
  // Changes the parsed document in place, before it is written back into the copied folder.
  std::function<void(nlohmann::json&)> tamper;
  // The words to be found somewhere in the standard error, which may hold more than these.
  std::string message;
};

void PrintTo(const TamperedExplanationCase& c, std::ostream* out) {
  *out << c.name;
}

class TamperedExplanations : public testing::TestWithParam<TamperedExplanationCase> {
 protected:
  // One sweep serves every case, since each of them works on its own copy of the folder. A
  // sanitized build makes none, and each test then skips itself before it looks at the status.
  static void SetUpTestSuite() {
    if (SANITIZED) {
      return;
    }
    made_ = std::filesystem::temp_directory_path() /
            ("heapsweep-explain-tampered-" + std::to_string(getpid()));
    std::filesystem::remove_all(made_);
    ProgramRun run;
    run.arguments = {"--heaps",   "maps",
                     "--heap",    std::string("maps=") + HEAPSWEEP_MAPS_EVERY_BLOCK,
                     "--runs",    "1",
                     "--out",     made_.string(),
                     "--program", HEAPSWEEP_PROGRAM};
    made_status_ = run_program(HEAPSWEEP_COMPARE, run).exit_status;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(made_); }

  static std::filesystem::path made_;
  // Empty until the sweep has run. An empty optional is not equal to 0, so the test's first
  // assertion fails both when the sweep failed and when it was never made.
  static std::optional<int> made_status_;
};

std::filesystem::path TamperedExplanations::made_;
std::optional<int> TamperedExplanations::made_status_;

TEST_P(TamperedExplanations, AreRefusedByFromNamingTheCause) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  ASSERT_EQ(made_status_, 0);
  // Each case has folders named after it beside the shared one, so cases neither meet each other's
  // files nor change the folder they all copy from.
  const std::filesystem::path copy = made_.string() + "-" + GetParam().name;
  const std::filesystem::path again = copy.string() + "-again";
  std::filesystem::remove_all(copy);
  std::filesystem::copy(made_, copy, std::filesystem::copy_options::recursive);
  std::ifstream in(copy / "results.json");
  nlohmann::json document = nlohmann::json::parse(in);
  // Closed before the file is removed and written anew under the same name.
  in.close();
  GetParam().tamper(document);
  std::filesystem::remove(copy / "results.json");
  std::ofstream(copy / "results.json") << document.dump(2);
  ProgramRun run;
  run.arguments = {"--from", copy.string(), "--out", again.string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  // The status 2 alone does not tell one refusal from another, so the message is checked as well.
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.standard_error.find(GetParam().message), std::string::npos)
      << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(again)) << "no folder is made";
  std::filesystem::remove_all(copy);
}

// Only the heap maps was run, so index 0 is its explanation, and cycle n has block size 2 to the
// power of n: cycle 20 is the one of 1 MiB. Each case changes a single thing in an otherwise valid
// document, so the message can come from that change alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, TamperedExplanations,
    testing::Values(
        TamperedExplanationCase{
            "heap_name_with_a_path",
            [](nlohmann::json& d) { d["explanation"]["heaps"][0]["heap"] = "../x"; },
            "results.json: an explanation of a heap named \"../x\""},
        TamperedExplanationCase{
            "heap_not_compared",
            [](nlohmann::json& d) { d["explanation"]["heaps"][0]["heap"] = "other"; },
            "results.json: an explanation of other, which is not one of its heaps"},
        TamperedExplanationCase{
            "sizes_out_of_order",
            [](nlohmann::json& d) {
              // Cycles 1 and 2 have the block sizes 2 and 4. After the swap the reader meets 4
              // right after 1, where the doubling asks for 2.
              std::swap(d["explanation"]["heaps"][0]["cycles"][1],
                        d["explanation"]["heaps"][0]["cycles"][2]);
            },
            "results.json: the explanation of maps has a cycle of block size 4 where 2 comes next"},
        TamperedExplanationCase{"faults_not_a_number",
                                [](nlohmann::json& d) {
                                  d["explanation"]["heaps"][0]["cycles"][0]["minor_faults"] =
                                      "many";
                                },
                                "results.json: not a results.json of this command"},
        TamperedExplanationCase{"explanation_a_string",
                                [](nlohmann::json& d) { d["explanation"] = "none"; },
                                "results.json: not a results.json of this command"},
        // Figures the companion never writes: every count is a whole number from 0 (but a
        // cycle's voluntary switches, less the tracer's own stops), every time a finite one
        // from 0, each heap explained once.
        TamperedExplanationCase{
            "faults_negative",
            [](nlohmann::json& d) {
              // A whole number, so it passes as to its kind and is refused for its range, with the
              // heap named in the message.
              d["explanation"]["heaps"][0]["cycles"][0]["minor_faults"] = -5;
            },
            "results.json: the explanation of maps has minor_faults -5, not a count from 0"},
        TamperedExplanationCase{
            "faults_fractional",
            [](nlohmann::json& d) {
              d["explanation"]["heaps"][0]["cycles"][3]["major_faults"] = 2.5;
            },
            "results.json: \"major_faults\": \"2.5\" where a whole number belongs"},
        TamperedExplanationCase{
            "faults_huge",
            [](nlohmann::json& d) { d["explanation"]["heaps"][0]["cycles"][0]["user_us"] = 1e300; },
            "results.json: \"user_us\": \"1e+300\" where a whole number belongs"},
        TamperedExplanationCase{"bytes_negative",
                                [](nlohmann::json& d) {
                                  d["explanation"]["heaps"][0]["cycles"][20]["mmap"]["bytes"] =
                                      -4096;
                                },
                                "results.json: \"bytes\": the negative number -4096"},
        TamperedExplanationCase{
            "run_faults_over_the_largest_count",
            [](nlohmann::json& d) {
              // The largest unsigned 64-bit number, which JSON parsing still takes exactly but a
              // signed 64-bit count cannot hold. Converted without a check it would turn into -1.
              d["explanation"]["heaps"][0]["run"]["minor_faults"] = 18446744073709551615ULL;
            },
            "results.json: \"minor_faults\": 18446744073709551615 is out of range"},
        TamperedExplanationCase{
            "wall_time_negative",
            [](nlohmann::json& d) { d["explanation"]["heaps"][0]["run"]["wall_seconds"] = -1.5; },
            "results.json: \"wall_seconds\": the negative number \"-1.5\""},
        TamperedExplanationCase{"time_step_negative",
                                [](nlohmann::json& d) { d["explanation"]["time_step_us"] = -4000; },
                                "results.json: \"time_step_us\": the negative number -4000"},
        TamperedExplanationCase{"heap_explained_twice",
                                [](nlohmann::json& d) {
                                  // Appends a copy of the first heap's explanation. Each of the
                                  // two is valid alone, so only a check across the heaps can
                                  // refuse it.
                                  d["explanation"]["heaps"].push_back(d["explanation"]["heaps"][0]);
                                },
                                "results.json: the explanation of maps comes twice"}),
    [](const testing::TestParamInfo<TamperedExplanationCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace

namespace {

// The expected text is compared whole, because blank lines carry meaning in gnuplot data: one
// breaks the line that is drawn, and two end a block that is addressed by its index.
TEST(ExplainChart, BreaksTheLineOverSizesWithoutFaultsWithOneBlankLineAndEndsEachHeapsBlock) {
  Explanation explanation;
  HeapExplanation heap;
  heap.heap = "h";
  // The sizes 2 and 4 both have no faults and stand next to each other, so writing a blank line
  // for each of them would give two. They have to share one, between the points at 1 and 8.
  for (const auto& [size, faults] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
           {1, 1}, {2, 0}, {4, 0}, {8, 3}, {16, 4}}) {
    CycleCost c;
    c.block_size = size;
    c.minor_faults = faults;
    heap.cycles.push_back(c);
  }
  // The same heap twice shows that the second block starts with its own heading straight after the
  // two blank lines that end the first, and that the last block is ended in the same way.
  explanation.heaps = {heap, heap};
  // Two blank lines would start a new block, and shift every later heap's index.
  EXPECT_EQ(explain_chart_data(explanation),
            "# h\n1 1\n\n8 3\n16 4\n\n\n# h\n1 1\n\n8 3\n16 4\n\n\n");
}

}  // namespace
