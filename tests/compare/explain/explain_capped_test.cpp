// The explaining run as the measured runs go: capped at --up-to, its output kept within the
// same bounds, on the progress line; and a chart with nothing to draw is a note.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare/explain/explain_run.h"
#include "compare/explain/tracer.h"
#include "compare/heaps.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct OutputCase {
  std::string name;
  std::string script;  // run by /bin/sh under the tracer
  std::size_t kept_output;
  std::size_t kept_errors;
  bool errors_cut;
  bool output_overflowed;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

class TracedOutput : public testing::TestWithParam<OutputCase> {};

// The traced run's output goes through pipes read as it is written: standard error past its
// first 16 KiB is dropped, as for the measured runs, and a report that outgrows any report ends
// the run. Kept whole in memory, 500 MB written took 480 MB.
TEST_P(TracedOutput, IsKeptWithinTheMeasuredRunsBounds) {
  const OutputCase& c = GetParam();
  TraceRequest request;
  request.argv = {"/bin/sh", "-c", c.script};
  request.environment = {"PATH=/usr/bin:/bin"};
  request.timeout_seconds = 60;
  const TracedRun run = run_traced(request);
  ASSERT_TRUE(run.refused.empty()) << run.refused;
  ASSERT_TRUE(run.failure.empty()) << run.failure;
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.standard_output.size(), c.kept_output);
  EXPECT_EQ(run.standard_error.size(), c.kept_errors);
  EXPECT_EQ(run.error_cut, c.errors_cut);
  EXPECT_EQ(run.output_overflowed, c.output_overflowed);
  if (!c.output_overflowed) {
    ASSERT_TRUE(run.exit_status.has_value());
    EXPECT_EQ(*run.exit_status, 0) << "the program was never blocked on a full pipe";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TracedOutput,
    testing::Values(
        OutputCase{"a few lines", "echo report; echo note >&2", 7, 5, false, false},
        OutputCase{"200 MB of errors", "head -c 200000000 /dev/zero >&2", 0, 16384, true, false},
        OutputCase{"errors of exactly the limit", "head -c 16384 /dev/zero >&2", 0, 16384, false,
                   false},
        OutputCase{"errors after the output ends",
                   "echo report; exec >&-; head -c 1000000 /dev/zero >&2", 7, 16384, true, false},
        OutputCase{"more output than a report", "head -c 10000000 /dev/zero", 65536, 0, false,
                   true}),
    [](const testing::TestParamInfo<OutputCase>& info) { return test_name_from(info.param.name); });

const std::string TCMALLOC = "/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/libtcmalloc_minimal.so.4";

// Under a limit, as the measured runs of --up-to 64KiB, the explaining run stops after 64 KiB,
// and each of its cycles carries the program's own clock values un-rounded: tcmalloc's first
// block of a size class, which the ticks cannot see, shows with its calls and faults.
TEST(CappedExplainingRun, StopsAtItsSizeWithTheProgramsOwnClockTimeForEachCycle) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  ExplainPlan plan;
  plan.timeout_seconds = 120;
  plan.up_to = 65536;
  for (const std::string& library : {std::string(), TCMALLOC}) {
    if (!library.empty() && !std::filesystem::exists(library)) {
      continue;
    }
    Heap heap;
    heap.name = library.empty() ? "glibc" : "tcmalloc";
    heap.library = library;
    HeapExplanation explained;
    bool refused = false;
    bool short_of_up_to = false;
    const std::string problem =
        explain_heap_under(HEAPSWEEP_PROGRAM, HEAPSWEEP_EXPLAIN_LIBRARY, heap, plan,
                           std::uint64_t{64} << 20, explained, refused, short_of_up_to);
    ASSERT_EQ(problem, "") << heap.name;
    ASSERT_EQ(explained.cycles.size(), 17U) << heap.name << ": 1 B to 64 KiB";
    EXPECT_EQ(explained.cycles.back().block_size, 65536U);
    EXPECT_LT(explained.run_usage.peak_resident_kib, 64 * 1024) << "no sweep to 2 GiB";
    for (const CycleCost& c : explained.cycles) {
      ASSERT_TRUE(c.nanoseconds.has_value()) << heap.name << " " << c.block_size;
      EXPECT_GT(*c.nanoseconds, 0) << heap.name << " " << c.block_size;
      EXPECT_LT(*c.nanoseconds, 1e9) << heap.name << " " << c.block_size;
    }
    if (heap.name == "tcmalloc") {
      const CycleCost& first = explained.cycles[6];
      ASSERT_EQ(first.block_size, 64U);
      EXPECT_GT(first.minor_faults + first.calls.mmap.calls + first.calls.brk.calls, 0)
          << "its first block of the 64-byte class takes memory from the system";
    }
  }
}

// A limit under which the explaining run stops short of its size (the measured runs had the
// probe, not the explaining library and the tracing) gets twice the room until it reaches it.
TEST(CappedExplainingRun, GetsMoreRoomWhereItStopsShortOfItsSize) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  ExplainPlan plan;
  plan.timeout_seconds = 120;
  plan.up_to = std::uint64_t{16} << 20;
  plan.limit_of = [](const std::string&) { return std::optional(std::uint64_t{20} << 20); };
  Heap glibc;
  glibc.name = "glibc";
  bool refused = false;
  // The first try must stop short: the 16 MiB block and the program do not fit in 20 MiB.
  HeapExplanation first;
  bool short_of_up_to = false;
  explain_heap_under(HEAPSWEEP_PROGRAM, HEAPSWEEP_EXPLAIN_LIBRARY, glibc, plan,
                     std::uint64_t{20} << 20, first, refused, short_of_up_to);
  ASSERT_TRUE(short_of_up_to) << "20 MiB was room enough: the case shows nothing";
  HeapExplanation explained;
  const std::string problem =
      explain_capped(HEAPSWEEP_PROGRAM, HEAPSWEEP_EXPLAIN_LIBRARY, glibc, plan, explained, refused);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(explained.cycles.back().block_size, plan.up_to);
  EXPECT_LT(explained.run_usage.peak_resident_kib, 160 * 1024) << "capped, not the whole sweep";
}

// The companion under --up-to, as a user runs it.
class CappedCompanion : public testing::Test {
 protected:
  void SetUp() override {
    if (SANITIZED) {
      GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-capped-" + std::to_string(getpid()) + "-" +
            test_name_from(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ProgramResult compare(const std::vector<std::string>& more) {
    ProgramRun run;
    run.arguments = {"--heaps",   "glibc,maps",
                     "--heap",    std::string("maps=") + HEAPSWEEP_MAPS_EVERY_BLOCK,
                     "--out",     (dir_ / "out").string(),
                     "--program", HEAPSWEEP_PROGRAM};
    run.arguments.insert(run.arguments.end(), more.begin(), more.end());
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  std::filesystem::path dir_;
};

// The explaining run used to sweep to 2 GiB whatever --up-to said (2.1 GB peak beside runs of
// 10 MB), and explain.csv, results.json and the page then ran to 2 GiB.
TEST_F(CappedCompanion, ExplainsOnlyTheSizesTheRunsMeasured) {
  const ProgramResult result = compare({"--up-to", "256KiB", "--runs", "4"});
  // Every size under a tick, yet each has its un-rounded cycles from 4 runs, which bound the
  // verdict's ratio: the charts are drawn from them.
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output.find("not drawn: throughput.svg"), std::string::npos)
      << result.standard_output;
  EXPECT_EQ(result.standard_error.find("no chart"), std::string::npos) << result.standard_error;
  EXPECT_EQ(result.standard_output.find("not drawn: cycle_time.svg"), std::string::npos)
      << result.standard_output;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "INCOMPLETE"));

  const std::string csv = contents_of(dir_ / "out" / "explain.csv");
  EXPECT_NE(csv.find("\nglibc,262144,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nmaps,262144,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find(",524288,"), std::string::npos) << csv;
  const auto document = nlohmann::json::parse(contents_of(dir_ / "out" / "results.json"));
  for (const auto& heap : document.at("explanation").at("heaps")) {
    EXPECT_EQ(heap.at("cycles").back().at("block_size"), 262144) << heap.at("heap");
  }
  // The explaining runs are steps of the progress line, after the measured ones.
  EXPECT_NE(result.standard_error.find("] glibc explaining run 1 of 2"), std::string::npos)
      << result.standard_error;
  EXPECT_NE(result.standard_error.find("[10/10] maps explaining run 2 of 2"), std::string::npos)
      << result.standard_error;
}

}  // namespace
