// heapsweep-compare against the ways a run could pass for one its heap served when it was not,
// or be blamed when it was: wrappers that run heapsweep without the heap (as a script or
// compiled, named like the program, under --up-to too), runs killed by their heap or by
// --timeout, a heap that hands its larger blocks to the C library, a heap that reads and sets
// the clock itself, and a library that dlopen()s a heap of its own. Each case as a user meets
// it: status, message, and the files left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

struct HoleCase {
  const char* what;
  std::vector<std::string> arguments;  // before --out
  int status;
  std::vector<std::string> messages;       // each somewhere on standard error
  bool results_written;                    // results.json and summary.md, or no figure at all
  bool needs_shell_of_this_class = false;  // the heap is preloaded into /bin/sh
  bool needs_64_bits = false;              // it reserves more than a 32-bit process can
};

void PrintTo(const HoleCase& c, std::ostream* os) {
  *os << c.what;
}

std::string expand(const std::string& text) {
  return expanded(text, {{"{program}", HEAPSWEEP_PROGRAM},
                         {"{fakes}", HEAPSWEEP_FAKES},
                         {"{fake}", HEAPSWEEP_FAKE_HEAP},
                         {"{wrapper}", HEAPSWEEP_CHILD_WRAPPER},
                         {"{ends}", HEAPSWEEP_ENDS_AT_128MIB_HEAP},
                         {"{hangs}", HEAPSWEEP_HANGS_AT_128MIB_HEAP},
                         {"{large}", HEAPSWEEP_FORWARDS_LARGE_HEAP},
                         {"{clock}", HEAPSWEEP_OWN_CLOCK_HEAP},
                         {"{dlopens}", HEAPSWEEP_DLOPENS_HEAP},
                         {"{arena}", HEAPSWEEP_ARENA_OR_MAP_HEAP}});
}

class ProofHoles : public testing::TestWithParam<HoleCase> {
 protected:
  void SetUp() override { dir_ = fresh_case_folder("heapsweep-holes-", GetParam().what); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_P(ProofHoles, EndWithTheirStatusMessageAndFiles) {
  const HoleCase& c = GetParam();
  if (SANITIZED) {
    GTEST_SKIP() << "a sanitized heapsweep takes no heap but the sanitizer's";
  }
  if (c.needs_shell_of_this_class && !shell_of_this_class()) {
    GTEST_SKIP() << "the test heap of this build's class cannot be preloaded into /bin/sh";
  }
  if (c.needs_64_bits && sizeof(void*) != 8) {
    GTEST_SKIP() << "a 32-bit process cannot reserve the heap's arena";
  }
  ProgramRun run;
  for (const std::string& argument : c.arguments) {
    run.arguments.push_back(expand(argument));
  }
  run.arguments.insert(run.arguments.end(), {"--no-explain", "--out", (dir_ / "out").string()});
  // The probe's private folder goes under TMPDIR: here, to see that it is gone afterwards.
  run.environment = {"HEAPSWEEP_FAKE_PROGRAM=" HEAPSWEEP_PROGRAM, "TMPDIR=" + dir_.string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  const std::string& errors = result.standard_error;
  expect_end(result, {c.status, c.messages}, dir_, expand);
  for (const char* file : {"results.json", "summary.md", "runs.csv"}) {
    EXPECT_EQ(std::filesystem::exists(dir_ / "out" / file), c.results_written) << file;
  }
  if (!c.results_written) {
    EXPECT_NE(errors.find("stopped: the reports so far are kept in"), std::string::npos);
    EXPECT_EQ(result.standard_output, "") << "no table, no verdict";
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "out" / "reports"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "out") << "the probe's folder is gone: " << entry.path();
  }
}

const std::string WITHOUT_THE_HEAP =
    "heapsweep ran without the heap preloaded (the process that wrote the report is not one the "
    "heap and the probe were loaded into), so nothing shows that ";

INSTANTIATE_TEST_SUITE_P(
    Wrappers, ProofHoles,
    testing::Values(
        HoleCase{"sh wrapper that unsets LD_PRELOAD and execs heapsweep, under --up-to",
                 {"--heap", "mine={fake}", "--heaps", "mine", "--runs", "2", "--up-to", "16MiB",
                  "--program", "{fakes}/drops_preload.sh"},
                 1,
                 {"mine run 1: the run ended in heapsweep, which had not loaded the probe"},
                 false,
                 true},
        HoleCase{"sh wrapper that runs heapsweep as a child through env -u LD_PRELOAD, 16 MiB",
                 {"--heap", "mine={fake}", "--heaps", "mine", "--runs", "2", "--up-to", "16MiB",
                  "--program", "{fakes}/child_without_preload.sh"},
                 1,
                 {"mine run 1: processes of the run that had not loaded the probe took ",
                  WITHOUT_THE_HEAP + "mine served the run"},
                 false,
                 true},
        HoleCase{"sh wrapper that runs heapsweep as a child under glibc, 32 MiB",
                 {"--heaps", "glibc", "--runs", "2", "--up-to", "32MiB", "--program",
                  "{fakes}/child_without_preload.sh"},
                 1,
                 {"glibc run 1: processes of the run that had not loaded the probe took ",
                  WITHOUT_THE_HEAP + "glibc served the run"},
                 false},
        HoleCase{"sh wrapper that runs heapsweep as a child, the whole sweep",
                 {"--heap", "mine={fake}", "--heaps", "mine", "--runs", "2", "--program",
                  "{fakes}/child_without_preload.sh"},
                 1,
                 {"mine run 1: processes of the run that had not loaded the probe took "},
                 false,
                 true},
        HoleCase{"compiled wrapper named heapsweep that times heapsweep as its child, 16 MiB",
                 {"--heap", "mine={fake}", "--heaps", "mine", "--runs", "2", "--up-to", "16MiB",
                  "--program", "{wrapper}"},
                 1,
                 {"mine run 1: the report's lines are not the ones the process that loaded the "
                  "probe timed (2 clock readings where the report's ",
                  WITHOUT_THE_HEAP + "mine served the run"},
                 false},
        HoleCase{"compiled wrapper named heapsweep, the whole sweep under glibc",
                 {"--heaps", "glibc", "--runs", "2", "--program", "{wrapper}"},
                 1,
                 {"glibc run 1: the report's lines are not the ones the process that loaded "
                  "the probe timed (2 clock readings where the report's "},
                 false}),
    NameFromWhat());

INSTANTIATE_TEST_SUITE_P(
    KilledRuns, ProofHoles,
    testing::Values(HoleCase{"heap that crashes at 128 MiB after the sweep held 64 MiB",
                             {"--heap", "mine={ends}", "--heaps", "glibc,mine", "--runs", "1",
                              "--program", "{program}"},
                             1,
                             {"mine run 1: heapsweep was ended by SIGSEGV (Segmentation fault)",
                              "1 run(s) failed"},
                             true},
                    HoleCase{"heap that hangs at 128 MiB, ended by --timeout",
                             {"--heap", "mine={hangs}", "--heaps", "mine", "--runs", "1",
                              "--timeout", "2", "--program", "{program}"},
                             1,
                             {"mine run 1: heapsweep timed out", "1 run(s) failed"},
                             true}),
    NameFromWhat());

INSTANTIATE_TEST_SUITE_P(
    Heaps, ProofHoles,
    testing::Values(
        HoleCase{
            "heap of its own to 16 MiB that hands larger blocks to the C library",
            {"--heap", "fwd={large}", "--heaps", "fwd", "--runs", "1", "--program", "{program}"},
            1,
            {"fwd run 1: the malloc of {large} hands its blocks to the C library's heap, so "
             "the run measured glibc, not fwd (a block of 33554432 bytes went there)"},
            false},
        HoleCase{"heap that hands larger blocks on, under --up-to 64MiB",
                 {"--heap", "fwd={large}", "--heaps", "fwd", "--runs", "1", "--up-to", "64MiB",
                  "--program", "{program}"},
                 1,
                 {"fwd run 1: the malloc of {large} hands its blocks to the C library's heap"},
                 false},
        HoleCase{"heap that hands larger blocks on, measured only where it serves them",
                 {"--heap", "fwd={large}", "--heaps", "fwd", "--runs", "1", "--up-to", "16MiB",
                  "--program", "{program}"},
                 0,
                 {"results in "},
                 true},
        HoleCase{
            "heap that defines the clock query, reads it and sets the wall clock",
            {"--heap", "mine={clock}", "--heaps", "mine", "--runs", "1", "--program", "{program}"},
            0,
            {"mine run 1: the wall clock went backwards or jumped during the cycles of "
             "1 KiB, 4 KiB: their readings are left out"},
            true},
        // The proof names the object the program's malloc reaches, and sees whether it hands
        // blocks to the C library's heap; a heap it dlopen()ed itself serves unseen.
        HoleCase{"heap whose malloc hands its blocks to a heap it dlopen()ed",
                 {"--heap", "mine={dlopens}", "--heaps", "mine", "--runs", "1", "--program",
                  "{program}"},
                 0,
                 {},
                 true},
        // A capped run is ended by the probe under no address-space limit, so a heap works
        // in it as it does uncapped. (Under the limits of before, this heap's arena could not
        // be reserved in a capped run, and it mapped each block instead.)
        HoleCase{"heap that serves from an arena, capped as uncapped",
                 {"--heap", "mine={arena}", "--heaps", "mine", "--runs", "1", "--up-to", "16MiB",
                  "--program", "{program}"},
                 0,
                 {"mine run 1: heapsweep said: serves from its arena"},
                 true,
                 false,
                 true},
        HoleCase{
            "heap that serves from an arena, uncapped",
            {"--heap", "mine={arena}", "--heaps", "mine", "--runs", "1", "--program", "{program}"},
            0,
            {"mine run 1: heapsweep said: serves from its arena"},
            true,
            false,
            true}),
    NameFromWhat());

}  // namespace
