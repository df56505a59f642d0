// A heap's message said in every run is relayed once: tcmalloc's refusal under an address-space
// limit was relayed for each of 330 runs under --precision. Later runs that said the same are
// counted in one line; a run that says something new is relayed whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compare/output/repeated_errors.h"
#include "tests/support/program_run.h"

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RepeatedErrors, RelaysEachMessageOnceAndCountsTheRunsThatRepeatedIt) {
  RepeatedErrors errors;
  EXPECT_TRUE(errors.first_time("tcmalloc", 1, true, "refused\n"));
  EXPECT_TRUE(errors.first_time("glibc", 1, false, "refused\n")) << "each heap's own";
  for (int run = 1; run <= 330; ++run) {
    EXPECT_EQ(errors.first_time("tcmalloc", run, false, run == 7 ? "new\n" : "refused\n"),
              run == 7);
  }
  EXPECT_FALSE(errors.first_time("tcmalloc", 331, false, "new\n"));
  EXPECT_EQ(errors.said_the_same(),
            (std::vector<std::string>{"tcmalloc runs 1 to 6 and 8 to 330 said the same as "
                                      "tcmalloc warm-up 1",
                                      "tcmalloc run 331 said the same as tcmalloc run 7"}));
}

TEST(RepeatedErrors, WritesRunNumbersAsStretches) {
  EXPECT_EQ(run_numbers_text({9, 2, 4, 6, 7, 8}), "2, 4 and 6 to 9");
  EXPECT_EQ(run_numbers_text({5}), "5");
  EXPECT_EQ(run_numbers_text({3, 4}), "3 to 4");
}

// Through the real companion: a program that says tcmalloc's refusal in each of 6 runs, and in
// its fourth something new.
TEST(RepeatedErrors, TheCompanionRelaysARepeatedMessageOnce) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("heapsweep-repeats-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ProgramRun run;
  run.working_folder = dir.string();
  run.arguments = {"--heaps",   "glibc",
                   "--runs",    "6",
                   "--out",     (dir / "out").string(),
                   "--program", std::string(HEAPSWEEP_FAKES) + "/says_the_same.sh"};
  run.environment = {"HEAPSWEEP_FAKE_STATE=" + dir.string(),
                     "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  const std::string& errors = result.standard_error;
  EXPECT_EQ(result.exit_status, 0) << errors;
  EXPECT_EQ(occurrences(errors, "tcmalloc: allocation failed 8192"), 2U)
      << "once for run 1, once within run 4's new message\n"
      << errors;
  EXPECT_NE(errors.find("glibc run 1: heapsweep said: src/central_freelist.cc:330] tcmalloc: "
                        "allocation failed 8192"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("glibc run 4: heapsweep said: something new"), std::string::npos) << errors;
  EXPECT_NE(errors.find("glibc runs 2 to 3 and 5 to 6 said the same as glibc run 1"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "results.json"));
  std::filesystem::remove_all(dir);
}

}  // namespace
