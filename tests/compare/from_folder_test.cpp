// heapsweep-compare --from DIR, run as a user runs it: the results of an earlier comparison
// made again from its folder, into a new one, with DIR left byte for byte as it was.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// Reads in binary mode, so CRLF line ends and other bytes compare exactly as stored. A file that
// cannot be opened gives an empty string rather than an error.
std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. It returns void because ASSERT_TRUE can only be used in a void
// function; a failed assertion leaves this helper and marks the test as failed. The flush makes a
// write error show here and not unnoticed in the destructor.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.flush()) << file;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every entry under `dir`, by its relative path: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> entries;
  // The iterator lists a link to a folder without going into it, so nothing outside `dir` gets
  // into the map.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded by its target's bytes, and swapping a file for a link to an equal one
    // would not show.
    if (entry.is_symlink()) {
      entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = contents_of(entry.path());
    } else {
      // Folders get an entry too, so that even an empty one added or removed makes two snapshots
      // differ.
      entries[name] = "folder";
    }
  }
  return entries;
}

const std::string FAKE_PROGRAM = HEAPSWEEP_FAKES "/full_report.sh";

// Each call, rebuilds included, names the same fixture report in the environment. An empty
// `working_folder` is the default; only the test that leaves out --out sets one.
ProgramResult run_compare(std::vector<std::string> arguments, std::string working_folder = "") {
  ProgramRun run;
  run.arguments = std::move(arguments);
  run.working_folder = std::move(working_folder);
  run.environment = {"HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"};
  return run_program(HEAPSWEEP_COMPARE, run);
}

// A folder made by a small comparison: glibc, a variant of it and a saved source, four runs each.
class FromFolder : public testing::Test {
 protected:
  // Runs a whole comparison before each test, so a test may damage `earlier_` without touching
  // another's. The process id and the test's name in the path keep tests running at the same time
  // apart. If an ASSERT fails here, GoogleTest skips the test's body but still calls TearDown.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-from-" + std::to_string(getpid()) + "-" +
            test_name_from(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    earlier_ = dir_ / "earlier";
    // Only named here, never created: the tests of refusals check that it still does not exist
    // afterwards.
    again_ = dir_ / "again";
    std::vector<std::string> arguments = {
        "--heaps",   "glibc,huge", "--variant", "huge=glibc:GLIBC_TUNABLES=glibc.malloc.hugetlb=1",
        "--runs",    "4",          "--out",     earlier_.string(),
        "--program", FAKE_PROGRAM};
    // Each --report adds one run of `win`, so four of them match --runs 4 and give the folder
    // reports/win-1.txt to reports/win-4.txt, which the tests below read or damage.
    for (int run = 0; run < 4; ++run) {
      arguments.insert(arguments.end(),
                       {"--report", "win=" HEAPSWEEP_FIXTURES "/windows_report.txt"});
    }
    const ProgramResult made = run_compare(arguments);
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
    // Taken only once the comparison has ended, so any later difference comes from the rebuild
    // under test.
    before_ = snapshot(earlier_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::filesystem::path earlier_;
  std::filesystem::path again_;
  std::map<std::string, std::string> before_;
};

TEST_F(FromFolder, RebuildsTheSameRunsAndSummaryInANewFolderAndLeavesTheOldOneAsItWas) {
  // --program is refused with --from (hostile_precision_from_test): a rebuild runs nothing.
  const ProgramResult result = run_compare({"--from", earlier_.string(), "--out", again_.string()});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_FALSE(contains(result.standard_error, "run 1 of")) << "nothing is run";
  // Files that must come out byte for byte the same: the three tables, and one report of each of
  // the three heaps, the two made by running the program and the one given with --report.
  for (const char* file : {"runs.csv", "summary.csv", "processes.csv", "reports/glibc-4.txt",
                           "reports/huge-1.txt", "reports/win-4.txt"}) {
    EXPECT_EQ(contents_of(again_ / file), contents_of(earlier_ / file)) << file;
  }
  // For these two only their presence is checked, not their bytes.
  EXPECT_TRUE(std::filesystem::exists(again_ / "results.json"));
  EXPECT_TRUE(std::filesystem::exists(again_ / "report.html"));
  EXPECT_TRUE(contains(result.standard_output, "huge MB/s")) << result.standard_output;
  EXPECT_TRUE(contains(result.standard_output, "vs glibc")) << "the earlier baseline";
  // The leading newline ties the match to the start of a line, so "win: " in the middle of another
  // line does not count.
  EXPECT_TRUE(contains(result.standard_output, "\nwin: ")) << result.standard_output;
  // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both maps, with the contents
  // of each file, when they differ.
  EXPECT_TRUE(snapshot(earlier_) == before_) << "the earlier folder is left as it was";
}

// With `win` as the baseline the roles swap: glibc, the baseline before, now gets a line of its
// own, and no "vs glibc" may remain.
TEST_F(FromFolder, TakesAnotherBaseline) {
  const ProgramResult result =
      run_compare({"--from", earlier_.string(), "--out", again_.string(), "--baseline", "win"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_TRUE(contains(result.standard_output, "vs win")) << result.standard_output;
  EXPECT_TRUE(contains(result.standard_output, "\nglibc: ")) << result.standard_output;
  EXPECT_FALSE(contains(result.standard_output, "vs glibc")) << result.standard_output;
  const nlohmann::json results = nlohmann::json::parse(contents_of(again_ / "results.json"));
  EXPECT_EQ(results["baseline"], "win");
  // The baseline changes what the runs are compared with, not the runs, so this table must stay
  // identical.
  EXPECT_EQ(contents_of(again_ / "runs.csv"), contents_of(earlier_ / "runs.csv"));
  EXPECT_TRUE(snapshot(earlier_) == before_) << "the earlier folder is left as it was";
}

TEST_F(FromFolder, RefusesABaselineThatWasNotCompared) {
  const ProgramResult result =
      run_compare({"--from", earlier_.string(), "--out", again_.string(), "--baseline", "hoard"});
  EXPECT_EQ(result.exit_status, 2);
  // The names in brackets are those of the earlier comparison, read back from its folder: the two
  // of --heaps, then the label of the saved reports.
  EXPECT_TRUE(contains(result.standard_error,
                       "--baseline hoard is not one of the heaps compared (glibc, huge, win)"))
      << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(again_));
}

TEST_F(FromFolder, RefusesANewFolderInsideTheEarlierOne) {
  // A direct child, a folder deeper down, and a path with a "." in it that leads to the same place
  // as the first.
  for (const std::filesystem::path& inside :
       {earlier_ / "again", earlier_ / "reports" / "again", earlier_ / "." / "again"}) {
    const ProgramResult result =
        run_compare({"--from", earlier_.string(), "--out", inside.string()});
    EXPECT_EQ(result.exit_status, 2) << inside;
    EXPECT_TRUE(contains(result.standard_error, "would lie inside --from"))
        << result.standard_error;
    // Checked within the loop, so that a folder left behind by one path is blamed on that path and
    // not on a later one.
    EXPECT_TRUE(snapshot(earlier_) == before_) << inside;
  }
  // Without --out the new folder goes in the working folder: here, the earlier one.
  const ProgramResult result = run_compare({"--from", "."}, earlier_.string());
  EXPECT_EQ(result.exit_status, 2);
  // The message repeats --from as it was typed, here ".", and not the full path of the folder.
  EXPECT_TRUE(contains(result.standard_error, "would lie inside --from ."))
      << result.standard_error;
  EXPECT_TRUE(snapshot(earlier_) == before_) << "the earlier folder is left as it was";
}

// A damage done to the earlier folder, and what the rebuild must say of it.
struct Tampering {
  const char* what;
  // Each case sets one of `edit` and `damage` and leaves the other null; the test looks at `edit`
  // first. Both are plain function pointers, so the lambdas in the cases cannot capture anything.
  void (*edit)(nlohmann::json& results);             // a change to results.json, or
  void (*damage)(const std::filesystem::path& dir);  // one to the folder
  std::string message;                               // {dir} stands for the earlier folder
};

// GoogleTest finds this by its name and argument type and prints the case's `what` in its
// messages, where it would otherwise dump the struct's raw bytes.
void PrintTo(const Tampering& c, std::ostream* os) {
  *os << c.what;
}

// Adds only the parameter interface, because FromFolder already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class TamperedFolders : public FromFolder, public testing::WithParamInterface<Tampering> {};

TEST_P(TamperedFolders, EndWithStatus2NamingTheCause) {
  const Tampering& c = GetParam();
  if (c.edit != nullptr) {
    nlohmann::json document = nlohmann::json::parse(contents_of(earlier_ / "results.json"));
    c.edit(document);
    write_file(earlier_ / "results.json", document.dump(2));
  } else {
    c.damage(earlier_);
  }
  // `before_` no longer describes the folder once it is damaged, so the rebuild is held to a
  // snapshot taken after the damage.
  const std::map<std::string, std::string> damaged = snapshot(earlier_);
  const ProgramResult result = run_compare({"--from", earlier_.string(), "--out", again_.string()});
  EXPECT_EQ(result.exit_status, 2);
  std::string message = c.message;
  // Fills in the folder's path, known only at run time. Only the first {dir} is replaced, 5 being
  // its length in characters; a message without one is used as it stands.
  if (const std::size_t at = message.find("{dir}"); at != std::string::npos) {
    message.replace(at, 5, earlier_.string());
  }
  EXPECT_TRUE(contains(result.standard_error, message)) << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(again_)) << "no folder is made";
  EXPECT_TRUE(snapshot(earlier_) == damaged) << "the earlier folder is left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TamperedFolders,
    testing::Values(
        Tampering{"format version 5", [](nlohmann::json& d) { d["format_version"] = 5; }, nullptr,
                  "{dir}/results.json: format_version 5, where this command reads 1 to 4"},
        Tampering{"report file up and out",
                  [](nlohmann::json& d) { d["runs"][0]["report_file"] = "../../etc/passwd"; },
                  nullptr,
                  "{dir}/results.json: a report_file outside its reports/ folder: "
                  "\"../../etc/passwd\""},
        Tampering{"report file absolute",
                  [](nlohmann::json& d) { d["runs"][0]["report_file"] = "/etc/passwd"; }, nullptr,
                  "{dir}/results.json: a report_file outside its reports/ folder: \"/etc/passwd\""},
        Tampering{"report file up and back in",
                  [](nlohmann::json& d) {
                    // This path resolves to reports/glibc-1.txt, a file that exists inside the
                    // folder, yet it must be refused for the ".." in it.
                    d["runs"][0]["report_file"] = "reports/../reports/glibc-1.txt";
                  },
                  nullptr,
                  "a report_file outside its reports/ folder: \"reports/../reports/glibc-1.txt\""},
        Tampering{"report missing", nullptr,
                  [](const std::filesystem::path& dir) {
                    std::filesystem::remove(dir / "reports" / "huge-2.txt");
                  },
                  "cannot read {dir}/reports/huge-2.txt"},
        Tampering{"report a symbolic link", nullptr,
                  [](const std::filesystem::path& dir) {
                    // The report has to go first, since create_symlink fails where the name is
                    // already taken. The link's target is a real fixture report, so the refusal is
                    // about the link and not about unreadable contents.
                    std::filesystem::remove(dir / "reports" / "huge-2.txt");
                    std::filesystem::create_symlink(HEAPSWEEP_FIXTURES "/full_report.txt",
                                                    dir / "reports" / "huge-2.txt");
                  },
                  "{dir}/reports/huge-2.txt"},
        Tampering{"report damaged", nullptr,
                  [](const std::filesystem::path& dir) {
                    // The first line is a well-formed size, so the reader gets past it and must
                    // name the second, "hello", without its line end.
                    write_file(dir / "reports" / "win-3.txt", "           1\r\nhello\r\n");
                  },
                  "{dir}/reports/win-3.txt: not a report line: \"hello\""},
        Tampering{"report cut short", nullptr,
                  [](const std::filesystem::path& dir) {
                    // Ends right after the line of size 1, so each line present is valid and only
                    // the missing rest can be reported.
                    write_file(dir / "reports" / "glibc-1.txt", "           1\r\n");
                  },
                  "{dir}/reports/glibc-1.txt: the report ends after the line of 1"},
        Tampering{"run of a heap not compared",
                  [](nlohmann::json& d) { d["runs"][0]["heap"] = "hoard"; }, nullptr,
                  "{dir}/results.json: a run of \"hoard\", which is not one of its heaps"},
        Tampering{"a command's program in the sweep's context",
                  [](nlohmann::json& d) {
                    // Adds a field that belongs to comparisons of commands, while the earlier
                    // folder came from a sweep: the entry is valid JSON, and its presence alone
                    // must cause the refusal.
                    d["context"]["workload_programs"] = nlohmann::json::parse(
                        R"([{"name": "a", "path": "/usr/bin/true", "size_bytes": null,
                             "sha256": null}])");
                  },
                  nullptr,
                  "{dir}/results.json: context: workload_programs in a comparison that ran "
                  "heapsweep, not commands"},
        Tampering{"field missing", [](nlohmann::json& d) { d.erase("settings"); }, nullptr,
                  "{dir}/results.json: not a results.json of this command"},
        Tampering{"not JSON", nullptr,
                  [](const std::filesystem::path& dir) {
                    // Stops after a comma, so parsing fails before the valid format_version of 1
                    // can be judged.
                    write_file(dir / "results.json", "{\"format_version\": 1,");
                  },
                  "{dir}/results.json: not JSON"},
        Tampering{
            "results missing", nullptr,
            [](const std::filesystem::path& dir) { std::filesystem::remove(dir / "results.json"); },
            "cannot read {dir}/results.json"}),
    NameFromWhat());

}  // namespace
