// heapsweep-compare against what a second look at its names, paths and settings found, run as a
// user runs it: folder names that gnuplot reads as something other than a file (a command's
// output, a pipe, the home folder), heap variables spelt in other letters, and known heaps'
// names in other letters. Each case with its exit status, a message it must print, and the
// files that must and must not exist afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compare/export/gnuplot.h"
#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

struct ReviewCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int status;
  std::string message;
  std::vector<std::string> present = {};  // files under {dir} that must exist afterwards
  std::vector<std::string> absent = {};   // and those that must not
  std::vector<FileText> lacks = {};       // texts a file (or standard error) must not hold
};

void PrintTo(const ReviewCase& c, std::ostream* os) {
  *os << c.what;
}

class HostileReview : public testing::TestWithParam<ReviewCase> {
 protected:
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-review-", GetParam().what);
    // {dir}/home is the companion's HOME, which gnuplot must leave alone.
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::copy_file(HEAPSWEEP_FAKE_HEAP, dir_ / "libfake.so");
    // A library in a folder named like a token that the loader expands in LD_PRELOAD.
    std::filesystem::create_directories(dir_ / "$LIB");
    std::filesystem::copy_file(HEAPSWEEP_FAKE_HEAP, dir_ / "$LIB" / "libfake.so");
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  [[nodiscard]] std::string expand(std::string text) const {
    return expanded(std::move(text), {{"{dir}", dir_.string()}, {"{fakes}", HEAPSWEEP_FAKES}});
  }

  std::filesystem::path dir_;
};

TEST_P(HostileReview, EndWithTheirStatusMessageAndFiles) {
  const ReviewCase& c = GetParam();
  ProgramRun run;
  run.working_folder = dir_.string();
  for (const std::string& argument : c.arguments) {
    run.arguments.push_back(expand(argument));
  }
  for (const std::string& entry : c.environment) {
    run.environment.push_back(expand(entry));
  }
  run.environment.insert(
      run.environment.end(),
      {"HOME=" + (dir_ / "home").string(), "HEAPSWEEP_FAKE_STATE=" + dir_.string(),
       "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"});

  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  // Only the message names placeholders: the files and texts are as they stand.
  expect_end(result, {c.status, {expand(c.message)}, c.present, c.absent, {}, c.lacks}, dir_,
             [](const std::string& text) { return text; });
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "home")) << "nothing is written into HOME";
}

// One run of glibc over the fake that prints a full report, into the folder `out`.
std::vector<std::string> into(const std::string& out) {
  return {"--heaps", "glibc", "--runs", "1", "--out", out, "--program", "{fakes}/full_report.sh"};
}

// A command line refused before any run, and before the folder is made.
ReviewCase usage_error(const char* what, std::vector<std::string> arguments,
                       const std::string& message) {
  arguments.insert(arguments.begin(),
                   {"--out", "out", "--runs", "1", "--program", "{fakes}/full_report.sh"});
  return {what, std::move(arguments), {}, 2, message, {}, {"out"}};
}

// gnuplot takes a file name that starts with '<' for a command whose output it reads, one that
// starts with '|' (in `set output`) for a command it writes to, and expands a leading '~' to the
// home folder: a folder name must stay a folder name.
INSTANTIATE_TEST_SUITE_P(
    GnuplotFileNames, HostileReview,
    testing::Values(
        ReviewCase{"an out folder whose name starts with a less-than sign",
                   into("<touch injected;x"),
                   {},
                   0,
                   "results in <touch injected;x",
                   {"<touch injected;x/throughput.svg", "<touch injected;x/throughput.png"},
                   {"injected"}},
        ReviewCase{"an out folder whose name starts with a bar",
                   into("|touch injected;x"),
                   {},
                   0,
                   "results in |touch injected;x",
                   {"|touch injected;x/throughput.svg", "|touch injected;x/throughput.png"},
                   {"injected"}},
        ReviewCase{"an out folder named with a tilde",
                   into("~"),
                   {},
                   0,
                   "results in ~",
                   {"~/throughput.svg", "~/throughput.png"}}),
    NameFromWhat());

// mimalloc reads its variables whatever the case of their names (mimalloc_verbose is
// MIMALLOC_VERBOSE to it); glibc, jemalloc and tcmalloc read theirs as spelt.
INSTANTIATE_TEST_SUITE_P(
    HeapVariablesInOtherLetters, HostileReview,
    testing::Values(
        ReviewCase{"the user's mimalloc variables in small letters left out with a note",
                   {"--heaps", "glibc", "--runs", "1", "--out", "out", "--program",
                    "{fakes}/dumps_own_environment.sh"},
                   {"mimalloc_verbose=1", "MiMalloc_Arena_Eager_Commit=0"},
                   0,
                   "note: mimalloc_verbose is left out of every run's environment: give a heap's "
                   "settings with --variant",
                   {"raw-environment-1"},
                   {},
                   {{"raw-environment-1", "mimalloc_verbose"},
                    {"raw-environment-1", "MiMalloc_Arena_Eager_Commit"}}},
        usage_error("a variant setting one mimalloc variable in two spellings",
                    {"--heaps", "glibc", "--variant", "v=glibc:MIMALLOC_VERBOSE=1", "--variant",
                     "v=glibc:mimalloc_verbose=0"},
                    "--variant v sets mimalloc_verbose twice")),
    NameFromWhat());

// A known heap's name in other letters would read, in every verdict, as that heap.
INSTANTIATE_TEST_SUITE_P(
    KnownNamesInOtherLetters, HostileReview,
    testing::Values(usage_error("a library of one's own named GLIBC",
                                {"--heaps", "GLIBC", "--heap", "GLIBC={dir}/libfake.so"},
                                "--heap GLIBC: GLIBC is the name of a heap this command knows"),
                    usage_error("a variant named Jemalloc",
                                {"--heaps", "glibc", "--variant", "Jemalloc=glibc"},
                                "--variant Jemalloc: Jemalloc is the name of a heap this command "
                                "knows")),
    NameFromWhat());

// U+009B, the one-character CSI, in UTF-8: a terminal that takes C1 controls reads it as an
// escape sequence's start, like ESC [, when the path is echoed in a message.
INSTANTIATE_TEST_SUITE_P(
    ControlsBeyondAscii, HostileReview,
    testing::Values(usage_error("an out folder whose name holds a C1 control",
                                {"--out",
                                 "out\xc2\x9b"
                                 "31mred"},
                                "--out: \"out\\xc2\\x9b31mred\" holds a control character"),
                    usage_error("a report path that holds a C1 control",
                                {"--report", "a={dir}/\xc2\x85next"}, "holds a control character")),
    NameFromWhat());

// The loader expands $ORIGIN, $LIB and $PLATFORM in LD_PRELOAD's paths: the library it would
// preload is another than the one checked, described and named.
INSTANTIATE_TEST_SUITE_P(LoaderTokens, HostileReview,
                         testing::Values(ReviewCase{
                             "a library path holding $LIB",
                             {"--heaps", "mine", "--heap", "mine={dir}/$LIB/libfake.so", "--runs",
                              "1", "--out", "out", "--program", "{fakes}/full_report.sh"},
                             {},
                             2,
                             "{dir}/$LIB/libfake.so has a '$' in its path, which the loader",
                             {},
                             {"out/reports"}}),
                         NameFromWhat());

// Report files are reports/NAME-RUN.txt and reports/NAME-warmup-K.txt: on a file system that
// does not tell case apart (FAT, a case-folding folder) two names in other letters, or a name
// ending in -WARMUP, would share a file with another source's.
INSTANTIATE_TEST_SUITE_P(
    ReportNamesApartInAnyCase, HostileReview,
    testing::Values(
        usage_error("two variants whose names differ only in case",
                    {"--heaps", "fast,Fast", "--variant", "fast=glibc", "--variant",
                     "Fast=glibc:A=1"},
                    "Fast and fast differ only in case"),
        usage_error("a saved source and a library whose names differ only in case",
                    {"--heap", "mine={dir}/libfake.so", "--report", "MINE={dir}/libfake.so"},
                    "MINE and mine differ only in case"),
        usage_error("a saved source named GLIBC beside glibc's own runs",
                    {"--heaps", "glibc", "--report",
                     "GLIBC=" HEAPSWEEP_FIXTURES "/full_report.txt"},
                    "GLIBC and glibc differ only in case"),
        usage_error("a variant named like glibc's warm-up reports in capitals",
                    {"--heaps", "glibc", "--warmup", "1", "--variant", "glibc-WARMUP=glibc"},
                    "--variant glibc-WARMUP: a name ending in -warmup")),
    NameFromWhat());

// gnuplot_file_name: every path gnuplot is handed reads as a file, and a second call changes
// nothing.
TEST(GnuplotFileName, StartsEveryRelativePathWithADot) {
  const std::pair<const char*, const char*> cases[] = {{"<touch x", "./<touch x"},
                                                       {"|touch x/a.svg", "./|touch x/a.svg"},
                                                       {"~/a", "./~/a"},
                                                       {"-", "./-"},
                                                       {"out/a.dat", "./out/a.dat"},
                                                       {"./a", "./a"},
                                                       {"/tmp/<x", "/tmp/<x"}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(gnuplot_file_name(given).string(), expected) << given;
    EXPECT_EQ(gnuplot_file_name(gnuplot_file_name(given)).string(), expected) << given;
  }
}

}  // namespace
