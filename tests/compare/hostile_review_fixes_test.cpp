// Options given where nothing runs, and --from of a results.json whose figures disagree with the
// reports they came from: each case with the status, a message and whether the folder exists
// afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

using nlohmann::json;

// Reads the file in binary, byte for byte. A file that cannot be opened gives an empty string
// rather than an error, so json::parse of it throws and a search in it finds nothing.
std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns one folder for the length of a test: made empty on construction and removed with all it
// holds when the test's scope ends, also when an ASSERT returns early.
class ScratchFolder {
 public:
  // The process id keeps test processes running side by side apart, and the case's words keep the
  // cases of one process apart.
  explicit ScratchFolder(const std::string& what)
      : path_(std::filesystem::temp_directory_path() /
              ("heapsweep-review-fixes-" + std::to_string(getpid()) + "-" + test_name_from(what))) {
    // A killed process with the same id may have left its folder. The tests judge by whether "out"
    // exists, so a leftover would decide the result.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // A copy would remove the folder in its destructor while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// With only saved reports nothing runs, so an option that shapes runs would be taken and then
// shape nothing.
struct OnlySavedCase {
  const char* what;
  // Put after the four --report options and --out, so a case states just what it adds.
  std::vector<std::string> extra;
  int status;
  std::string message;  // on standard error
  bool written;         // whether the results folder exists afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case's words in a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const OnlySavedCase& c, std::ostream* os) {
  *os << c.what;
}

// Holds no state: each test makes its ScratchFolder in its body, and the base class supplies
// GetParam().
class OnlySavedReports : public testing::TestWithParam<OnlySavedCase> {};

// Builds a command line that is valid by itself, adds the case's options, and checks the status,
// the message and the folder together, so that a refusal which still left files would fail.
TEST_P(OnlySavedReports, RefusesWhatCannotApply) {
  const OnlySavedCase& c = GetParam();
  const ScratchFolder scratch(c.what);
  const std::string report = HEAPSWEEP_FIXTURES "/full_report.txt";
  ProgramRun run;
  // Two sources with two reports each, all the same file, and no --heaps: nothing here asks for a
  // run. What differs between cases is thus the added options alone.
  run.arguments = {"--report", "old=" + report,
                   "--report", "old=" + report,
                   "--report", "new=" + report,
                   "--report", "new=" + report,
                   "--out",    (scratch.path() / "out").string()};
  run.arguments.insert(run.arguments.end(), c.extra.begin(), c.extra.end());
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
  EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
  // A refusal has to come before the results folder is made, and an accepted command has to leave
  // one.
  EXPECT_EQ(std::filesystem::exists(scratch.path() / "out"), c.written);
}

// The common tail of the refusals. Each case puts its option's name in front, so the test also
// pins which option is blamed.
const std::string NOTHING_RUNS =
    "shapes the runs made here, and with only --report sources nothing is run";

// Accepted cases end with 0 and a folder, refused ones with 2 and none. --timeout=5 is written in
// one word to check that the message names the option without its value. --program is taken with a
// note, unlike the options that shape runs.
INSTANTIATE_TEST_SUITE_P(
    OptionsOfRuns, OnlySavedReports,
    testing::Values(
        OnlySavedCase{"nothing more", {}, 0, "", true},
        OnlySavedCase{"runs", {"--runs", "7"}, 2, "--runs " + NOTHING_RUNS, false},
        OnlySavedCase{"warmup", {"--warmup", "2"}, 2, "--warmup " + NOTHING_RUNS, false},
        OnlySavedCase{"timeout", {"--timeout=5"}, 2, "--timeout " + NOTHING_RUNS, false},
        OnlySavedCase{"seed", {"--seed", "3"}, 2, "--seed " + NOTHING_RUNS, false},
        OnlySavedCase{"program",
                      {"--program", "/bin/true"},
                      0,
                      "note: --program is not run: with only --report sources",
                      true},
        OnlySavedCase{"no explain", {"--no-explain"}, 2, "--no-explain " + NOTHING_RUNS, false},
        OnlySavedCase{"up to", {"--up-to", "4MiB"}, 2, "--up-to " + NOTHING_RUNS, false},
        OnlySavedCase{"precision and its time",
                      {"--precision", "10", "--max-time", "5"},
                      2,
                      "--precision " + NOTHING_RUNS,
                      false},
        // The first of several is named.
        OnlySavedCase{
            "several", {"--timeout", "5", "--runs", "7"}, 2, "--timeout " + NOTHING_RUNS, false},
        // The baseline chooses among the sources, which it still does.
        OnlySavedCase{"baseline", {"--baseline", "new"}, 0, "", true}),
    [](const testing::TestParamInfo<OnlySavedCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a case's name, and the
      // descriptions hold spaces.
      return test_name_from(info.param.what);
    });

// A results.json edited so that its own figures disagree with the reports in reports/.
struct DisagreeingCase {
  const char* what;
  // A plain function pointer, so the lambdas of the table must capture nothing. It changes the
  // parsed results.json in place; the reports beside it stay as they were written.
  void (*edit)(json& results);
  int status;
  std::string message;  // on standard error
  bool rebuilt;         // whether the new folder exists afterwards
};

void PrintTo(const DisagreeingCase& c, std::ostream* os) {
  *os << c.what;
}

// Cycle times as the probe gives them: within a tick of each line's ticks.
void give_cycle_times(json& d) {
  for (json& run : d["runs"]) {
    json cycles = json::array();
    for (const json& line : run["lines"]) {
      // A tick counts as 1e6 ns here. A line of 12 ticks gets 12,300,000 ns, three tenths of a
      // tick above its own figure; a line without ticks gets 250 ns, far below one tick.
      cycles.push_back(line["ticks"].is_null() ? 250.0 : line["ticks"].get<double>() * 1e6 + 3e5);
    }
    // One entry for each line, at the same index, which the cases that alter a single cycle_ns
    // entry rely on.
    run["cycle_ns"] = cycles;
  }
}

class DisagreeingFrom : public testing::TestWithParam<DisagreeingCase> {};

// Makes a real results folder with the fake heapsweep, edits its results.json, and rebuilds from
// it into a second folder. The unharmed case runs through the same steps, which shows that the
// refusals come from the edits and not from the rewriting.
TEST_P(DisagreeingFrom, IsRefusedBeforeAnythingIsWritten) {
  const DisagreeingCase& c = GetParam();
  const ScratchFolder scratch(c.what);
  const std::filesystem::path earlier = scratch.path() / "earlier";
  ProgramRun make;
  make.arguments = {"--heaps",   "glibc,huge",
                    "--variant", "huge=glibc:MALLOC_ARENA_MAX=1",
                    "--runs",    "2",
                    "--out",     earlier.string(),
                    "--program", std::string(HEAPSWEEP_FAKES) + "/full_report.sh"};
  make.environment = {"HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"};
  const ProgramResult made = run_program(HEAPSWEEP_COMPARE, make);
  // Without an earlier folder there is nothing to edit, so the test stops here instead of failing
  // in json::parse.
  ASSERT_EQ(made.exit_status, 0) << made.standard_error;
  json document = json::parse(contents_of(earlier / "results.json"));
  c.edit(document);
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // next process reads the file.
  std::ofstream(earlier / "results.json", std::ios::trunc) << document.dump(2) << "\n";

  ProgramRun from;
  from.arguments = {"--from", earlier.string(), "--out", (scratch.path() / "out").string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, from);
  EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
  EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
  EXPECT_EQ(std::filesystem::exists(scratch.path() / "out"), c.rebuilt);
}

// The messages expect runs[0] to be run 1 of glibc. The block size 2^32+7 is 4294967303, too large
// for 32 bits; the 1 is widened to 64 bits before the shift, since shifting a 32-bit int by 32 is
// undefined.
INSTANTIATE_TEST_SUITE_P(
    FromAgreesWithItsReports, DisagreeingFrom,
    testing::Values(
        DisagreeingCase{"cycle times within a tick", give_cycle_times, 0, "rebuilt in", true},
        DisagreeingCase{"a cycle time of 1e308",
                        [](json& d) {
                          // Gives valid times to all lines first, so that entry 3 is the one thing
                          // left to refuse.
                          give_cycle_times(d);
                          d["runs"][0]["cycle_ns"][3] = 1e308;
                        },
                        2, "run 1 of glibc: cycle_ns[3] holds \"1e+308\": longer than", false},
        // Each is a time, but their sum is past what a double holds.
        DisagreeingCase{"every cycle time at 1.7e308",
                        [](json& d) {
                          for (json& run : d["runs"]) {
                            run["cycle_ns"] = json::array();
                            // As many entries as lines, so that the count agrees and the values
                            // themselves are what is refused. The message names entry 0, so the
                            // first bad entry is reported.
                            for (std::size_t i = 0; i < run["lines"].size(); ++i) {
                              run["cycle_ns"].push_back(1.7e308);
                            }
                          }
                        },
                        2, "cycle_ns[0] holds \"1.7e+308\": longer than", false},
        DisagreeingCase{"a cycle time ten ticks from its line",
                        [](json& d) {
                          give_cycle_times(d);
                          json& run = d["runs"][1];
                          const std::size_t last = run["lines"].size() - 1;
                          // 1e7 ns is ten ticks: a last line of 400 ticks would get 410,000,000
                          // ns. The line must hold a number, as get<double>() throws on null.
                          run["cycle_ns"][last] =
                              run["lines"][last]["ticks"].get<double>() * 1e6 + 1e7;
                        },
                        2, "more than a tick from the", false},
        DisagreeingCase{"a block size of 7",
                        [](json& d) { d["runs"][0]["lines"][0]["block_size"] = 7; }, 2,
                        "run 1 of glibc: lines[0] says", false},
        DisagreeingCase{
            "a block size of 2^32+7",
            [](json& d) { d["runs"][0]["lines"][0]["block_size"] = (std::uint64_t{1} << 32) + 7; },
            2, "where reports/glibc-1.txt says", false},
        DisagreeingCase{"a line dropped", [](json& d) { d["runs"][1]["lines"].erase(0); }, 2,
                        ": lines holds", false},
        DisagreeingCase{"ticks changed",
                        [](json& d) {
                          json& lines = d["runs"][0]["lines"];
                          json& line = lines[lines.size() - 1];
                          // One more is the smallest change a whole number of ticks can show. The
                          // last line is used, and its ticks must be a number for get<int>().
                          line["ticks"] = line["ticks"].get<int>() + 1;
                        },
                        2, "run 1 of glibc: lines[", false},
        DisagreeingCase{"a refusal it never had",
                        [](json& d) { d["runs"][0]["refused_block_size"] = 4096; }, 2,
                        "refused_block_size says", false}),
    [](const testing::TestParamInfo<DisagreeingCase>& info) {
      return test_name_from(info.param.what);
    });

}  // namespace

// The words of a refusal or an ending name what was seen.
TEST(ReviewMessages, AnOutFolderThatIsASymbolicLinkIsRefusedAsOne) {
  const ScratchFolder scratch("out link");
  // The target is a real, empty folder, so the link itself is the one thing to object to.
  std::filesystem::create_directory(scratch.path() / "target");
  std::filesystem::create_directory_symlink(scratch.path() / "target", scratch.path() / "link");
  ProgramRun run;
  run.arguments = {"--report", "old=" HEAPSWEEP_FIXTURES "/full_report.txt", "--out",
                   (scratch.path() / "link").string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  EXPECT_EQ(result.exit_status, 2) << result.standard_error;
  EXPECT_NE(result.standard_error.find("/link is a symbolic link: refused"), std::string::npos)
      << result.standard_error;
  // Nothing was written through the link before the refusal.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "target"));
}

TEST(ReviewMessages, FromAFolderWithAFailedRunSaysWhatItLacks) {
  const ScratchFolder scratch("failed run");
  const std::filesystem::path earlier = scratch.path() / "earlier";
  // The script tells the variant by MALLOC_ARENA_MAX, which --variant sets. Its first such run
  // finds no "failed" file, creates it and exits with 3; the second finds it and prints the
  // report. Runs of plain glibc go straight to the report.
  const std::filesystem::path fails_once = scratch.path() / "fails_once.sh";
  // The variant's first run fails; every other run prints the full report.
  std::ofstream(fails_once) << "#!/bin/sh\n"
                            << "if [ -n \"$MALLOC_ARENA_MAX\" ] && [ ! -e '"
                            << (scratch.path() / "failed").string() << "' ]; then\n"
                            << "  : > '" << (scratch.path() / "failed").string() << "'\n"
                            << "  exit 3\nfi\nexec cat \"$HEAPSWEEP_FAKE_REPORT\"\n";
  // The script is started as a program, so it needs the execute bit. Its stream is closed by now;
  // Linux refuses to execute a file that is still open for writing.
  std::filesystem::permissions(fails_once, std::filesystem::perms::owner_all);
  ProgramRun make;
  make.arguments = {"--heaps",   "glibc,huge",
                    "--variant", "huge=glibc:MALLOC_ARENA_MAX=1",
                    "--runs",    "2",
                    "--out",     earlier.string(),
                    "--program", fails_once.string()};
  make.environment = {"HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"};
  const ProgramResult made = run_program(HEAPSWEEP_COMPARE, make);
  // A failed run makes the status 1, yet the folder is kept, and the rebuild below starts from it.
  ASSERT_EQ(made.exit_status, 1) << made.standard_error;

  ProgramRun from;
  from.arguments = {"--from", earlier.string(), "--out", (scratch.path() / "out").string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, from);
  // The rebuild has a status of its own for a comparison that lacks runs: 3, neither the 1 of the
  // run that failed nor the 2 of a refusal.
  EXPECT_EQ(result.exit_status, 3) << result.standard_error;
  const std::string lacks = "run 1 of huge failed: ";
  EXPECT_NE(result.standard_error.find(lacks), std::string::npos) << result.standard_error;
  // The comparison went to its end with one run failed, so the message must not say that it was
  // interrupted.
  EXPECT_EQ(result.standard_error.find("cut short"), std::string::npos) << result.standard_error;
  // The same words must stand in the new folder's INCOMPLETE file. If it were missing, contents_of
  // would give an empty string and this would fail as well.
  EXPECT_NE(contents_of(scratch.path() / "out" / "INCOMPLETE").find(lacks), std::string::npos);
}

TEST(ReviewMessages, HelpNamesEveryCauseOfStatusOne) {
  ProgramRun help;
  help.arguments = {"--help"};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, help);
  EXPECT_EQ(result.exit_status, 0);
  // Help goes to standard output with status 0, and the cause looked for is a table that could not
  // be written.
  EXPECT_NE(result.standard_output.find("or standard output could not take the table"),
            std::string::npos);
}

// The real program's own readings serve the table and the verdict; results.json and
// summary.csv must give that figure and say so, beside the whole-tick one.
TEST(ReviewFigures, ResultsJsonAndSummaryCsvCarryTheFigureTheTableUses) {
  const ScratchFolder scratch("figures");
  const std::filesystem::path out = scratch.path() / "out";
  ProgramRun run;
  // Uses the real program, not a fake, because the fine clock readings come from it. Both heaps
  // are glibc under different settings, and 64 KiB keeps the sweep short.
  run.arguments = {"--heaps",     "glibc,again", "--variant", "again=glibc:MALLOC_ARENA_MAX=8",
                   "--runs",      "4",           "--up-to",   "64KiB",
                   "--out",       out.string(),  "--program", HEAPSWEEP_PROGRAM,
                   "--no-explain"};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const json document = json::parse(contents_of(out / "results.json"));
  std::size_t unrounded = 0;
  for (const json& size : document.at("summary")) {
    // Checked before the at() calls below, which throw on a missing key without showing the entry.
    ASSERT_TRUE(size.contains("geometric_mean_ns") && size.contains("verdict_clock"))
        << size.dump();
    // Sizes judged by another clock are passed over; the count after the loop makes sure that not
    // all of them were.
    if (size.at("verdict_clock") != "cycle_ns") {
      continue;
    }
    ++unrounded;
    const json& mean = size.at("geometric_mean_ns");
    ASSERT_TRUE(mean.is_object()) << size.dump();
    // Under a tick the ticks say nothing; the table's MB/s is the block over the mean cycle.
    if (mean.at("resolved").get<bool>()) {
      // Bytes to MiB, over nanoseconds to seconds: 65536 bytes in a mean of 1,000,000 ns is 0.0625
      // / 0.001 = 62.5 MB/s.
      const double rate = static_cast<double>(size.at("block_size").get<std::uint64_t>()) /
                          (1024.0 * 1024.0) / (mean.at("mean").get<double>() / 1e9);
      // The tolerance is relative, one part in 1e9, since the rates of small and large blocks lie
      // far apart.
      EXPECT_NEAR(size.at("mb_per_s_of_mean").get<double>(), rate, rate * 1e-9) << size.dump();
    } else {
      // A mean that is not resolved must give null, not a rate that looks measured.
      EXPECT_TRUE(size.at("mb_per_s_of_mean").is_null()) << size.dump();
    }
  }
  EXPECT_GT(unrounded, 0U) << "the program's readings served no size";

  const std::string csv = contents_of(out / "summary.csv");
  // The newline in the searched text pins these as the last columns of the header, so a row judged
  // by the fine clock ends in ",cycle_ns", as the next check expects.
  EXPECT_NE(csv.find(",mean_ns,mean_ns_low,mean_ns_high,mean_ns_resolved,verdict_clock\n"),
            std::string::npos);
  EXPECT_NE(csv.find(",cycle_ns\n"), std::string::npos) << csv;
}

// Under --up-to the saved sources' rows end where the runs here end, and the folder reads back.
TEST(ReviewFigures, SavedReportsAreCutWhereTheRunsHereEnd) {
  const ScratchFolder scratch("saved cut");
  const std::filesystem::path out = scratch.path() / "out";
  const std::string report = HEAPSWEEP_FIXTURES "/full_report.txt";
  ProgramRun run;
  // The full report is given twice as "old" and reaches beyond 64 KiB, where the runs made here
  // stop.
  run.arguments = {"--heaps",       "glibc",      "--report",  "old=" + report,   "--report",
                   "old=" + report, "--runs",     "2",         "--up-to",         "64KiB",
                   "--out",         out.string(), "--program", HEAPSWEEP_PROGRAM, "--no-explain"};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const json document = json::parse(contents_of(out / "results.json"));
  std::size_t rows_of_old = 0;
  for (const json& size : document.at("summary")) {
    EXPECT_LE(size.at("block_size").get<std::uint64_t>(), 65536U) << size.dump();
    rows_of_old += size.at("heap") == "old" ? 1 : 0;
  }
  // The sizes double from 2^0 to 2^16 bytes, which is 17 rows. The two reports of "old" share one
  // row for each size.
  EXPECT_EQ(rows_of_old, 17U) << "1 B to 64 KiB";
  // 128 KiB is the next size after the cap, so its absence shows that the printed table is cut as
  // well.
  EXPECT_EQ(result.standard_output.find("128 KiB"), std::string::npos) << result.standard_output;

  // The cut rows must not be taken for lines dropped from results.json, which DisagreeingFrom
  // expects to be refused with status 2.
  ProgramRun from;
  from.arguments = {"--from", out.string(), "--out", (scratch.path() / "again").string()};
  const ProgramResult rebuilt = run_program(HEAPSWEEP_COMPARE, from);
  EXPECT_EQ(rebuilt.exit_status, 0) << rebuilt.standard_error;
}
