// A command's explaining run, over a fixture with known heap calls and over Debian programs,
// under glibc's heap and tcmalloc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "compare/explain/explain_csv.h"
#include "compare/explain/workload_cause.h"
#include "compare/explain/workload_explain.h"
#include "compare/heap_library.h"
#include "tests/support/program_run.h"

namespace {

#define HEAPSWEEP_LIBRARIES "/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/"

// Set in the copy of this test that runs under a wrapper refusing ptrace.
const char* const UNDER_DENIED_PTRACE = "HEAPSWEEP_TEST_UNDER_DENIED_PTRACE";

// glibc's heap and each other heap installed here.
std::vector<Heap> heaps_here() {
  std::vector<Heap> heaps = {{"glibc", ""}};
  for (const Heap& heap : {Heap{"tcmalloc", HEAPSWEEP_LIBRARIES "libtcmalloc_minimal.so.4"},
                           Heap{"jemalloc", HEAPSWEEP_LIBRARIES "libjemalloc.so.2"},
                           Heap{"mimalloc", HEAPSWEEP_LIBRARIES "libmimalloc.so.2"}}) {
    if (std::filesystem::exists(heap.library)) {
      heaps.push_back(heap);
    }
  }
  return heaps;
}

WorkloadExplainPlan plan_here() {
  WorkloadExplainPlan plan;
  plan.library = HEAPSWEEP_COUNT_LIBRARY;
  plan.timeout_seconds = 120;
  return plan;
}

Workload fixture(const std::string& name, std::vector<std::string> steps) {
  steps.insert(steps.begin(), HEAPSWEEP_MALLOCS_FIXTURE);
  return {name, steps};
}

// Why the Debian programs here cannot take this build's libraries (a 32-bit build on a 64-bit
// system), or "".
std::string foreign_programs() {
  const ElfReading program = read_elf("/usr/bin/sort");
  const ElfReading library = read_elf(HEAPSWEEP_COUNT_LIBRARY);
  if (program.facts && library.facts && program.facts->bits != library.facts->bits) {
    return "this build's libraries are " + std::to_string(library.facts->bits) +
           "-bit, the system's programs " + std::to_string(program.facts->bits) + "-bit";
  }
  return "";
}

const WorkloadCost& cost_of(const Explanation& explanation, const std::string& heap,
                            const std::string& workload) {
  for (const WorkloadCost& c : explanation.workloads) {
    if (c.heap == heap && c.workload == workload) {
      return c;
    }
  }
  ADD_FAILURE() << "no figures of " << heap << " on " << workload;
  static const WorkloadCost none;
  return none;
}

std::string notes_of(const Explanation& explanation) {
  std::string all;
  for (const std::string& note : explanation.notes) {
    all += note + "\n";
  }
  return all;
}

class WorkloadExplaining : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(UNDER_DENIED_PTRACE) != nullptr) {
      GTEST_SKIP() << "run only as the test of refused tracing";
    }
  }
};

// What the fixture is asked to do, and the heap calls and processes it must be seen to make:
// at least its own, and not many more (the loader's and the C library's start-up, never the
// companion's).
struct KnownCalls {
  const char* name;
  std::vector<std::string> steps;
  std::int64_t mallocs;
  std::int64_t news;
  int processes;
};

TEST_F(WorkloadExplaining, CountsEveryHeapCallOfEveryProcessOnceUnderEachHeap) {
  const std::vector<KnownCalls> cases = {
      {"mallocs", {"malloc", "20000"}, 20000, 0, 1},
      {"news", {"new", "7000"}, 0, 7000, 1},
      {"threads", {"threads", "5000"}, 20000, 0, 1},
      {"forked", {"malloc", "1000", "fork", "9000"}, 10000, 0, 2},
      {"execs", {"malloc", "1000", "exec", "5000"}, 6000, 0, 3},
  };
  std::vector<Workload> workloads;
  workloads.reserve(cases.size());
  for (const KnownCalls& c : cases) {
    workloads.push_back(fixture(c.name, c.steps));
  }
  const Explanation explanation = explain_workloads(workloads, heaps_here(), plan_here());
  ASSERT_TRUE(explanation.made);
  for (const Heap& heap : heaps_here()) {
    for (const KnownCalls& c : cases) {
      SCOPED_TRACE(heap.name + " on " + c.name);
      const WorkloadCost& cost = cost_of(explanation, heap.name, c.name);
      EXPECT_GE(cost.heap_calls.malloc, c.mallocs);
      EXPECT_LT(cost.heap_calls.malloc, c.mallocs + 200);
      EXPECT_GE(cost.heap_calls.free, c.mallocs);
      // Each new once: the C++ library's new calls malloc, which is not counted again.
      EXPECT_GE(cost.heap_calls.cpp_new, c.news);
      EXPECT_LT(cost.heap_calls.cpp_new, c.news + 200);
      EXPECT_GE(cost.heap_calls.cpp_delete, c.news);
      EXPECT_GE(cost.heap_calls.bytes_asked, static_cast<std::uint64_t>(c.mallocs + c.news) * 100);
      // A fork's child and an exec's program each count in a slot of their own.
      EXPECT_EQ(cost.counted_processes, c.processes);
      EXPECT_EQ(cost.uncounted_processes, 0);
      ASSERT_TRUE(cost.traced);
      EXPECT_EQ(cost.traced_processes, c.processes == 3 ? 2 : c.processes);
      EXPECT_GT(cost.calls.mmap.calls, 0);
      EXPECT_GT(cost.usage.minor_faults, 0);
      EXPECT_GT(cost.usage.peak_resident_kib, 0);
    }
  }
  EXPECT_EQ(notes_of(explanation), "");
}

TEST_F(WorkloadExplaining, CountsNoneOfTheCompanionsOwnCalls) {
  if (const std::string foreign = foreign_programs(); !foreign.empty()) {
    GTEST_SKIP() << foreign;
  }
  // /bin/true allocates next to nothing: whatever the companion or the counting library did
  // would show here.
  const Explanation explanation =
      explain_workloads({{"true", {"true"}}}, heaps_here(), plan_here());
  for (const Heap& heap : heaps_here()) {
    SCOPED_TRACE(heap.name);
    const WorkloadCost& cost = cost_of(explanation, heap.name, "true");
    EXPECT_LT(heap_calls_of(cost.heap_calls), 100);
    EXPECT_LT(cost.heap_calls.bytes_asked, std::uint64_t{1} << 20);
    EXPECT_LT(system_calls_of(cost.calls), 100);
    EXPECT_EQ(cost.counted_processes, 1);
  }
}

TEST_F(WorkloadExplaining, CountsDebianProgramsAndThePythonChildrenThatCloseTheirDescriptors) {
  if (const std::string foreign = foreign_programs(); !foreign.empty()) {
    GTEST_SKIP() << foreign;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("workload-explain-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string lines = (folder / "lines.txt").string();
  {
    std::ofstream out(lines);
    for (int k = 0; k < 200000; ++k) {
      out << (k * 7919) % 200000 << " line of text\n";
    }
  }
  const std::vector<Workload> workloads = {
      {"sort", {"sort", lines}},
      // Blocks above pymalloc's 512 bytes go to malloc: 30000 of them at least.
      {"python", {"/usr/bin/python3", "-c", "x = [bytes(1000) for _ in range(30000)]"}},
      // subprocess closes every inherited descriptor in the child before exec.
      {"python-child",
       {"/usr/bin/python3", "-c",
        "import subprocess; subprocess.run(['sort', '" + lines +
            "'], check=True, "
            "stdout=subprocess.DEVNULL)"}},
  };
  const Explanation explanation = explain_workloads(workloads, heaps_here(), plan_here());
  std::filesystem::remove_all(folder);
  if (std::getenv("HEAPSWEEP_SHOW_EXPLAIN") != nullptr) {
    // For the documentation: the figures and what the cause says of them.
    std::cout << explain_csv(explanation);
    for (const Workload& workload : workloads) {
      std::cout << workload.name << ": "
                << workload_cause(explanation, "glibc", "tcmalloc", workload.name) << "\n";
    }
  }
  for (const Heap& heap : heaps_here()) {
    SCOPED_TRACE(heap.name);
    const WorkloadCost& sort = cost_of(explanation, heap.name, "sort");
    EXPECT_GT(heap_calls_of(sort.heap_calls), 0);
    EXPECT_GT(sort.heap_calls.bytes_asked, std::uint64_t{200000} * 10);  // it holds every line
    const WorkloadCost& python = cost_of(explanation, heap.name, "python");
    EXPECT_EQ(python.counted_processes, 1);
    EXPECT_GE(python.heap_calls.malloc + python.heap_calls.calloc, 30000);
    EXPECT_GE(python.heap_calls.bytes_asked, std::uint64_t{30000} * 1000);
    const WorkloadCost& child = cost_of(explanation, heap.name, "python-child");
    EXPECT_GE(child.counted_processes, 2);
    EXPECT_GE(child.traced_processes, 2);
    // The child's sort counts as the sort alone does.
    EXPECT_GT(child.heap_calls.bytes_asked, sort.heap_calls.bytes_asked);
  }
}

TEST_F(WorkloadExplaining, SaysWhyACommandThatFailsHasNoFiguresAndGoesOn) {
  WorkloadExplainPlan plan = plan_here();
  plan.timeout_seconds = 1;
  const Explanation explanation = explain_workloads({fixture("fails", {"malloc", "10", "fail"}),
                                                     fixture("works", {"malloc", "10"}),
                                                     fixture("aborts", {"abort"}),
                                                     {"missing", {"/nonexistent/program"}},
                                                     {"hangs", {"sleep", "30"}}},
                                                    {{"glibc", ""}}, plan);
  const std::string notes = notes_of(explanation);
  for (const char* said :
       {"glibc on fails: the command exited with status 3 (its standard error ends: failed on "
        "purpose)\n",
        "glibc on aborts: the command was ended by SIGABRT (Aborted)\n",
        "glibc on missing: there is no file /nonexistent/program\n",
        "glibc on hangs: the explaining run timed out after 1 s (--timeout)\n"}) {
    EXPECT_NE(notes.find(said), std::string::npos) << notes;
  }
  ASSERT_EQ(explanation.workloads.size(), 1U);
  EXPECT_EQ(explanation.workloads.front().workload, "works");
}

// Whether a process runs whose arguments hold `word`.
bool running_with(const std::string& word) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)),
                                std::istreambuf_iterator<char>());
    if (arguments.find(word) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(WorkloadExplaining, CountsAShellsHundredChildren) {
  if (const std::string foreign = foreign_programs(); !foreign.empty()) {
    GTEST_SKIP() << foreign;
  }
  WorkloadExplainPlan plan = plan_here();
  for (const bool trace : {true, false}) {
    SCOPED_TRACE(trace ? "traced" : "untraced");
    plan.trace = trace;
    const Explanation explanation =
        explain_workloads({{"loop", {"/bin/sh", "-c", "for i in $(seq 100); do /bin/true; done"}}},
                          {{"glibc", ""}}, plan);
    const WorkloadCost& loop = cost_of(explanation, "glibc", "loop");
    EXPECT_GE(loop.counted_processes, 101);
    // The shell, the one that runs seq, and the hundred.
    EXPECT_EQ(loop.traced_processes, trace ? 102 : 0);
  }
}

TEST_F(WorkloadExplaining, EndsATracedProcessTheCommandLeftBehindInASessionOfItsOwn) {
  if (const std::string foreign = foreign_programs(); !foreign.empty()) {
    GTEST_SKIP() << foreign;
  }
  // Out of the command's process group, it would wait at its next traced call for a tracer
  // that is gone. An odd time, to find it by.
  const std::string seconds = "61.2" + std::to_string(getpid() % 1000);
  const Explanation explanation =
      explain_workloads({{"leaves", {"/bin/sh", "-c", "setsid sleep " + seconds + " & sleep 0.3"}}},
                        {{"glibc", ""}}, plan_here());
  EXPECT_EQ(notes_of(explanation), "");
  EXPECT_LT(cost_of(explanation, "glibc", "leaves").wall_seconds, 10);
  EXPECT_FALSE(running_with(seconds));
}

TEST_F(WorkloadExplaining, SaysThatAStaticProgramsHeapCallsAreUnknown) {
  if (const std::string foreign = foreign_programs(); !foreign.empty()) {
    GTEST_SKIP() << foreign;
  }
  // Debian's ldconfig is linked statically: the loader preloads nothing into it.
  const Explanation explanation =
      explain_workloads({{"static", {"/sbin/ldconfig", "-p"}}}, {{"glibc", ""}}, plan_here());
  ASSERT_EQ(explanation.workloads.size(), 1U) << notes_of(explanation);
  EXPECT_EQ(explanation.workloads.front().counted_processes, 0);
  EXPECT_GT(system_calls_of(explanation.workloads.front().calls), 0);
  EXPECT_EQ(notes_of(explanation),
            "glibc on static: no process of the command loaded the counting library (a static "
            "program, or one that drops LD_PRELOAD): its heap calls are unknown\n");
}
TEST_F(WorkloadExplaining, WithoutTracingStillCountsTheHeapCallsAndTheFaults) {
  WorkloadExplainPlan plan = plan_here();
  plan.trace = false;
  const Explanation explanation = explain_workloads(
      {fixture("forked", {"malloc", "100", "fork", "3000"})}, {{"glibc", ""}}, plan);
  const WorkloadCost& cost = cost_of(explanation, "glibc", "forked");
  EXPECT_FALSE(cost.traced);
  EXPECT_EQ(system_calls_of(cost.calls), 0);
  EXPECT_GE(cost.heap_calls.malloc, 3100);
  EXPECT_EQ(cost.counted_processes, 2);
  EXPECT_GT(cost.usage.minor_faults, 0);
}

// Under a wrapper that refuses ptrace, as a sandbox would: this test runs again in a copy of
// this program under it, where the explaining run must fall back to an untraced run and say so.
TEST(WorkloadExplainingRefused, FallsBackToAnUntracedRunAndSaysWhyOnce) {
  if (std::getenv(UNDER_DENIED_PTRACE) == nullptr) {
    ProgramRun run;
    run.arguments = {"--gtest_filter=WorkloadExplainingRefused.*"};
    // LeakSanitizer stops the threads by ptrace to look for leaks, which the wrapper refuses:
    // the same paths are leak-checked in the other tests.
    run.environment = {std::string(UNDER_DENIED_PTRACE) + "=1", "ASAN_OPTIONS=detect_leaks=0"};
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ProgramRun wrapped = run;
    wrapped.arguments.insert(wrapped.arguments.begin(), self);
    const ProgramResult result = run_program(HEAPSWEEP_DENIES_PTRACE, wrapped);
    EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
    EXPECT_NE(result.standard_output.find("[  PASSED  ] 1 test"), std::string::npos)
        << result.standard_output;
    return;
  }
  const Explanation explanation =
      explain_workloads({fixture("one", {"malloc", "500"}), fixture("two", {"malloc", "700"})},
                        heaps_here(), plan_here());
  ASSERT_EQ(explanation.workloads.size(), 2 * heaps_here().size()) << notes_of(explanation);
  for (const WorkloadCost& cost : explanation.workloads) {
    EXPECT_FALSE(cost.traced);
    EXPECT_GE(cost.heap_calls.malloc, cost.workload == "one" ? 500 : 700);
  }
  ASSERT_EQ(explanation.notes.size(), 1U) << notes_of(explanation);
  EXPECT_NE(explanation.notes.front().find("tracing was refused (ptrace(PTRACE_TRACEME): "),
            std::string::npos)
      << explanation.notes.front();
}

}  // namespace
