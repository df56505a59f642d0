// The explaining run as the measured runs go: capped at --up-to, its output kept within the
// same bounds, on the progress line; and a chart with nothing to draw is a note.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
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
// The C library preloaded under another name, as `--heap glibc2=...` runs it: it comes before the
// explaining library in the loader's search, so its clock_gettime is the one found by name.
const std::string C_LIBRARY = "/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/libc.so.6";

// As the measured runs of --up-to 64KiB, the explaining run stops after 64 KiB, ended by the
// explaining library under no address-space limit, and each of its cycles carries the program's
// own clock values un-rounded: tcmalloc's first block of a size class, which the ticks cannot
// see, shows with its calls and faults. A glibc variant's run has its readings too: the library
// binds the program's own clock slots, not the C library's names.
TEST(CappedExplainingRun, StopsAtItsSizeWithTheProgramsOwnClockTimeForEachCycle) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  ExplainPlan plan;
  plan.timeout_seconds = 120;
  plan.up_to = 65536;
  for (const auto& [name, library] : {std::pair<std::string, std::string>{"glibc", ""},
                                      {"glibc2", C_LIBRARY},
                                      {"tcmalloc", TCMALLOC}}) {
    if (!library.empty() && !std::filesystem::exists(library)) {
      continue;
    }
    Heap heap;
    heap.name = name;
    heap.library = library;
    HeapExplanation explained;
    bool refused = false;
    const std::string problem = explain_heap_under(HEAPSWEEP_PROGRAM, HEAPSWEEP_EXPLAIN_LIBRARY,
                                                   heap, plan, explained, refused);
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

// A capped explaining run that ends by itself before its size, with no refusal, gives no figures
// and says why: nothing but a fault ends it there.
TEST(CappedExplainingRun, GivesNoFiguresForARunThatEndedBeforeItsSize) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no preloaded library";
  }
  ExplainPlan plan;
  plan.timeout_seconds = 120;
  plan.up_to = 65536;
  Heap glibc;
  glibc.name = "glibc";
  HeapExplanation explained;
  bool refused = false;
  // A program of the build's class that prints nothing: it ends with status 0 before any line.
  const std::string problem = explain_heap_under(HEAPSWEEP_EXITS_AT_ONCE, HEAPSWEEP_EXPLAIN_LIBRARY,
                                                 glibc, plan, explained, refused);
  EXPECT_EQ(problem,
            "the traced run: heapsweep ended with status 0 before its first line, short of 64 KiB "
            "and with no refusal");
  EXPECT_TRUE(explained.cycles.empty());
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

// Reports with every cycle under a tick and no readings of the program's own leave the charts
// of time nothing to draw: a note, exit 0, not a fault.
TEST_F(CappedCompanion, LeavesAChartWithNothingToDrawAsANote) {
  std::string report;
  for (int power = 0; power <= 31; ++power) {
    char line[32];
    std::snprintf(line, sizeof line, "%12llu\r\n", 1ULL << power);
    report += line;
  }
  const std::filesystem::path saved = dir_ / "under-a-tick.txt";
  std::ofstream(saved, std::ios::binary) << report;
  ProgramRun run;
  run.arguments = {"--out", (dir_ / "out").string()};
  for (const char* name : {"a", "a", "b", "b"}) {
    run.arguments.insert(run.arguments.end(),
                         {"--report", std::string(name) + "=" + saved.string()});
  }
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  for (const char* chart : {"throughput", "cycle_time"}) {
    EXPECT_NE(result.standard_output.find(std::string("not drawn: ") + chart + ".svg and " + chart +
                                          ".png: "),
              std::string::npos)
        << result.standard_output;
  }
  EXPECT_EQ(result.standard_error.find("no chart"), std::string::npos) << result.standard_error;
}

// The explaining run used to sweep to 2 GiB whatever --up-to said (2.1 GB peak beside runs of
// 10 MB), and explain.csv, results.json and the page then ran to 2 GiB.
TEST_F(CappedCompanion, ExplainsOnlyTheSizesTheRunsMeasured) {
  const ProgramResult result = compare({"--up-to", "256KiB", "--runs", "4"});
  // Every size is under a tick, but the program's own readings time each cycle: every chart
  // is drawn from them.
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output.find("not drawn"), std::string::npos) << result.standard_output;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "throughput.svg"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "cycle_time.svg"));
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
