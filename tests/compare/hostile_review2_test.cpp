// heapsweep-compare against the variables it gives each run itself: HEAPSWEEP_PROBE_DIR, where
// the probe answers which heap served the run, and HEAPSWEEP_EXPLAIN_FD, where the explaining
// library writes its readings. A heap's settings that name them would lead the answer into a
// folder or a descriptor of the user's choosing (the probe once wrote into it, and the run was
// then said to come from a static program or a wrapper). Each case: the status, the message,
// and the files afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

struct OwnVariableCase {
  const char* what;
  std::vector<std::string> arguments;  // "{dir}" stands for the case's folder
  int status;
  std::string message;
};

void PrintTo(const OwnVariableCase& c, std::ostream* os) {
  *os << c.what;
}

class CompanionsOwnVariables : public testing::TestWithParam<OwnVariableCase> {
 protected:
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-review2-", GetParam().what);
    std::filesystem::create_directories(dir_ / "users");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_P(CompanionsOwnVariables, AreRefusedAsAHeapsSettingBeforeAnyRun) {
  const OwnVariableCase& c = GetParam();
  ProgramRun run;
  for (const std::string& argument : c.arguments) {
    run.arguments.push_back(expanded(argument, {{"{dir}", dir_.string()}}));
  }
  run.arguments.insert(run.arguments.end(), {"--runs", "1", "--out", (dir_ / "out").string(),
                                             "--program", HEAPSWEEP_PROGRAM});
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  expect_end(result, {c.status, {c.message}}, dir_, [](const std::string& text) { return text; });
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out")) << "no run was made";
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "users")) << "nothing written into it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionsOwnVariables,
    testing::Values(
        OwnVariableCase{
            "variant naming the probe's folder",
            {"--heaps", "glibc,v", "--variant", "v=glibc:HEAPSWEEP_PROBE_DIR={dir}/users"},
            2,
            "--variant cannot set HEAPSWEEP_PROBE_DIR: heapsweep-compare gives it to "
            "each run itself"},
        OwnVariableCase{"variant naming the explaining library's descriptor",
                        {"--heaps", "glibc,v", "--variant", "v=glibc:HEAPSWEEP_EXPLAIN_FD=1"},
                        2,
                        "--variant cannot set HEAPSWEEP_EXPLAIN_FD: heapsweep-compare gives it to "
                        "each run itself"}),
    NameFromWhat());

}  // namespace
