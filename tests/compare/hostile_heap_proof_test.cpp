// heapsweep-compare against every way a preloaded heap can come to nothing, run as a user runs
// it: a statically linked heapsweep, a wrapper that drops LD_PRELOAD, a program with a malloc of
// its own, a heap whose malloc gives nothing and one that hands its blocks to the C library's.
// Each ends with its status and message, and no figure under the heap's name: no runs.csv, no
// summary, no verdict.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

struct ProofCase {
  const char* what;
  std::string heap;     // "glibc", or NAME=PATH of a library
  std::string program;  // what --program names
  int status;
  std::string message;
  bool needs_shell_of_this_class = false;  // the heap is preloaded into /bin/sh
};

void PrintTo(const ProofCase& c, std::ostream* os) {
  *os << c.what;
}

std::string expand(const std::string& text, const std::filesystem::path& dir) {
  return expanded(text, {{"{static}", HEAPSWEEP_STATIC_PROGRAM},
                         {"{program}", HEAPSWEEP_PROGRAM},
                         {"{fakes}", HEAPSWEEP_FAKES},
                         {"{null}", HEAPSWEEP_NULL_HEAP},
                         {"{forwarding}", HEAPSWEEP_FORWARDING_HEAP},
                         {"{own_malloc}", HEAPSWEEP_OWN_MALLOC_PROGRAM},
                         {"{fake}", HEAPSWEEP_FAKE_HEAP},
                         {"{dir}", dir.string()}});
}

class HeapProof : public testing::TestWithParam<ProofCase> {
 protected:
  void SetUp() override { dir_ = fresh_case_folder("heapsweep-proof-", GetParam().what); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_P(HeapProof, StopsWithTheCauseAndNoFigureUnderTheHeapsName) {
  const ProofCase& c = GetParam();
  if (SANITIZED && c.program == "{program}") {
    GTEST_SKIP() << "a sanitized heapsweep takes no heap but the sanitizer's";
  }
  if (c.program.find("{static}") != std::string::npos &&
      std::string(HEAPSWEEP_STATIC_PROGRAM).empty()) {
    GTEST_SKIP() << "no statically linked heapsweep in this build";
  }
  if (c.needs_shell_of_this_class && !shell_of_this_class()) {
    GTEST_SKIP() << "the test heap of this build's class cannot be preloaded into /bin/sh";
  }
  const std::string heap = expand(c.heap, dir_);
  ProgramRun run;
  run.arguments = {"--heaps", heap.substr(0, heap.find('=')), "--runs",    "2",
                   "--out",   (dir_ / "out").string(),        "--program", expand(c.program, dir_)};
  if (heap.find('=') != std::string::npos) {
    run.arguments.insert(run.arguments.begin(), {"--heap", heap});
  }
  // The probe's private folder goes under TMPDIR: here, to see that it is gone afterwards.
  run.environment = {"HEAPSWEEP_FAKE_PROGRAM=" HEAPSWEEP_PROGRAM,
                     "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt",
                     "TMPDIR=" + dir_.string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  const std::string& errors = result.standard_error;
  expect_end(result, {c.status, {c.message}}, dir_,
             [this](const std::string& text) { return expand(text, dir_); });
  EXPECT_NE(errors.find("stopped: the reports so far are kept in"), std::string::npos) << errors;
  EXPECT_EQ(result.standard_output, "") << "no table, no verdict";
  for (const char* file : {"runs.csv", "summary.csv", "summary.md", "results.json"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / file)) << file << " must not exist";
  }
  // The first run's report is kept as heapsweep wrote it; no second run was made.
  const std::string name = heap.substr(0, heap.find('='));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "reports" / (name + "-1.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "reports" / (name + "-2.txt")));
  // The probe's private folder is gone.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "out") << entry.path();
  }
}

const std::string NO_ANSWER =
    "run 1: no answer from the probe preloaded with the heap: the program is statically linked, "
    "so it loads no preloaded library, so nothing shows that ";

INSTANTIATE_TEST_SUITE_P(
    Programs, HeapProof,
    testing::Values(
        ProofCase{"statically linked heapsweep under glibc", "glibc", "{static}", 1,
                  "glibc " + NO_ANSWER + "glibc served the run"},
        ProofCase{"statically linked heapsweep under a heap of its own", "mine={fake}", "{static}",
                  1, "mine " + NO_ANSWER + "mine served the run"},
        ProofCase{"statically linked heapsweep under a heap that gives nothing", "null={null}",
                  "{static}", 1, "null " + NO_ANSWER + "null served the run"},
        ProofCase{"wrapper that drops LD_PRELOAD before it starts heapsweep", "glibc",
                  "{fakes}/drops_preload.sh", 1,
                  "glibc run 1: the run ended in heapsweep, which had not loaded the probe "
                  "preloaded with the heap: drops_preload.s started it without LD_PRELOAD (a "
                  "wrapper that drops it), so nothing shows that glibc served the run"},
        ProofCase{"wrapper that drops LD_PRELOAD, under a heap of its own", "mine={fake}",
                  "{fakes}/drops_preload.sh", 1,
                  "mine run 1: the run ended in heapsweep, which had not loaded the probe", true},
        ProofCase{"wrapper that starts heapsweep as its child without LD_PRELOAD", "mine={fake}",
                  "{fakes}/forks_without_preload.sh", 1,
                  "mine run 1: processes of the run that had not loaded the probe took ", true},
        ProofCase{"program with a malloc of its own under glibc", "glibc", "{own_malloc}", 1,
                  "glibc run 1: the program {own_malloc} makes no call to malloc through the "
                  "loader (it has a malloc linked into it, or calls none itself): no "
                  "preloaded heap serves it, so nothing shows that glibc served the run"},
        ProofCase{"heap that never serves: the program has a malloc of its own", "mine={fake}",
                  "{own_malloc}", 1,
                  "mine run 1: the program {own_malloc} makes no call to malloc through the "
                  "loader"}),
    NameFromWhat());

INSTANTIATE_TEST_SUITE_P(
    Heaps, HeapProof,
    testing::Values(
        ProofCase{"heap whose malloc gives nothing", "null={null}", "{program}", 1,
                  "null run 1: the malloc of {null} gave no block of 4000 bytes before the "
                  "program started, so it cannot serve a run"},
        ProofCase{"heap that hands its blocks to the C library", "fwd={forwarding}", "{program}", 1,
                  "fwd run 1: the malloc of {forwarding} hands its blocks to the C library's "
                  "heap, so the run measured glibc, not fwd"}),
    NameFromWhat());

// A heap that serves: its runs stand, with the object its malloc resolved to in the context
// and in results.json; --from carries it across, and reads a folder written before it was kept.
class HeapProofShown : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-proof-shown-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(HeapProofShown, NamesTheObjectEachHeapsMallocResolvedTo) {
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no heap but the sanitizer's";
  }
  ProgramRun run;
  run.arguments = {"--heaps",   "glibc,mine",
                   "--heap",    std::string("mine=") + HEAPSWEEP_FAKE_HEAP,
                   "--runs",    "1",
                   "--out",     (dir_ / "first").string(),
                   "--program", HEAPSWEEP_PROGRAM};
  // The user's own variable of the probe's name does not lead its answer elsewhere.
  run.environment = {"HEAPSWEEP_PROBE_DIR=" + (dir_ / "users").string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "users"));
  const nlohmann::json json = nlohmann::json::parse(contents_of(dir_ / "first" / "results.json"));
  EXPECT_EQ(json["heaps"][0]["malloc_from"].get<std::string>().substr(
                json["heaps"][0]["malloc_from"].get<std::string>().rfind('/')),
            "/libc.so.6");
  EXPECT_EQ(json["heaps"][1]["malloc_from"], HEAPSWEEP_FAKE_HEAP);
  EXPECT_EQ(json["context"]["heaps"][1]["malloc_from"], HEAPSWEEP_FAKE_HEAP);
  EXPECT_NE(result.standard_output.find("; malloc from " HEAPSWEEP_FAKE_HEAP "\n"),
            std::string::npos)
      << result.standard_output;
  EXPECT_NE(
      contents_of(dir_ / "first" / "summary.md").find("; malloc from `" HEAPSWEEP_FAKE_HEAP "`"),
      std::string::npos);

  ProgramRun again;
  again.arguments = {"--from", (dir_ / "first").string(), "--out", (dir_ / "again").string()};
  ASSERT_EQ(run_program(HEAPSWEEP_COMPARE, again).exit_status, 0);
  EXPECT_EQ(nlohmann::json::parse(contents_of(dir_ / "again" / "results.json"))["heaps"],
            json["heaps"]);

  // A folder of an older companion, which kept no such field.
  nlohmann::json older = json;
  for (nlohmann::json& heap : older["heaps"]) {
    heap.erase("malloc_from");
  }
  for (nlohmann::json& heap : older["context"]["heaps"]) {
    heap.erase("malloc_from");
  }
  std::ofstream(dir_ / "first" / "results.json", std::ios::binary | std::ios::trunc)
      << older.dump(2) << "\n";
  again.arguments = {"--from", (dir_ / "first").string(), "--out", (dir_ / "older").string()};
  const ProgramResult from_older = run_program(HEAPSWEEP_COMPARE, again);
  ASSERT_EQ(from_older.exit_status, 0) << from_older.standard_error;
  EXPECT_EQ(nlohmann::json::parse(
                contents_of(dir_ / "older" / "results.json"))["heaps"][1]["malloc_from"],
            nullptr);
}

// A companion without its probe beside it or installed runs nothing.
TEST_F(HeapProofShown, WithoutTheProbeNoRunIsMade) {
  std::filesystem::copy_file(HEAPSWEEP_COMPARE, dir_ / "heapsweep-compare");
  std::filesystem::permissions(dir_ / "heapsweep-compare", std::filesystem::perms::owner_all);
  ProgramRun run;
  run.arguments = {"--heaps",   "glibc",
                   "--runs",    "1",
                   "--out",     (dir_ / "out").string(),
                   "--program", std::string(HEAPSWEEP_FAKES) + "/full_report.sh"};
  const ProgramResult result = run_program((dir_ / "heapsweep-compare").string(), run);
  EXPECT_EQ(result.exit_status, 1);
  // The probe of /bin/sh's class, which runs the script.
  EXPECT_NE(result.standard_error.find(".so beside heapsweep-compare or in its ../lib/"),
            std::string::npos)
      << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "reports" / "glibc-1.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "runs.csv"));
}

}  // namespace
