// heapsweep-compare over sources it does not run: a fleet's saved reports, this project's own
// Windows report made under Wine, and a heap variant beside its plain heap.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "compare/read/report_parser.h"
#include "tests/support/program_run.h"

namespace {

// Reads in binary, so that reports can be compared and copied byte for byte. A file that cannot be
// opened gives an empty string.
std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Flushes before the check, because an error while the destructor writes out the rest would go
// unseen. A failed ASSERT_TRUE returns from this helper only; the calling test is marked failed
// but runs on.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.flush()) << file;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of the side-by-side table: from its header to the first empty line.
std::vector<std::string> table_lines(const std::string& output) {
  std::vector<std::string> lines;
  // The text starts at the header, so the first element returned is the header row. Without a
  // header, find gives npos and substr throws std::out_of_range.
  std::istringstream in(output.substr(output.find("block size")));
  for (std::string line; std::getline(in, line) && !line.empty();) {
    lines.push_back(line);
  }
  return lines;
}

class SavedSources : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder. A process id can come round again, so whatever an earlier run left under the name is
    // removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-saved-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static ProgramResult run_compare(std::vector<std::string> arguments,
                                   std::vector<std::string> environment = {}) {
    ProgramRun run;
    run.arguments = std::move(arguments);
    run.environment = std::move(environment);
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  std::filesystem::path dir_;
};

// A fleet's reports, collected into one folder by host, as a loop over ssh would leave them.
TEST_F(SavedSources, AFleetsReportsAllJoinTheTableAndTheVerdict) {
  // The order matters: the sources reach the command line in this order, and the first, host-a, is
  // expected as the baseline.
  const std::vector<std::pair<std::string, std::string>> hosts = {{"host-a", "full_report.txt"},
                                                                  {"host-b", "refused_report.txt"},
                                                                  {"win", "windows_report.txt"}};
  // The program path does not exist, yet exit status 0 is expected below: saved reports alone must
  // be enough for a comparison.
  std::vector<std::string> arguments = {"--out", (dir_ / "out").string(), "--program",
                                        "/nonexistent/heapsweep"};
  for (const auto& [host, fixture] : hosts) {
    std::filesystem::create_directories(dir_ / "fleet" / host);
    for (int run = 1; run <= 4; ++run) {
      const std::filesystem::path file = dir_ / "fleet" / host / ("run-" + std::to_string(run));
      write_file(file, contents_of(std::filesystem::path(HEAPSWEEP_FIXTURES) / fixture));
      arguments.insert(arguments.end(), {"--report", host + "=" + file.string()});
    }
  }
  const ProgramResult result = run_compare(arguments);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string& output = result.standard_output;
  const std::vector<std::string> table = table_lines(output);
  ASSERT_FALSE(table.empty()) << output;
  for (const auto& [host, fixture] : hosts) {
    EXPECT_TRUE(contains(table[0], host + " MB/s")) << table[0];
    EXPECT_TRUE(contains(output, "Source " + host + ":")) << output;
    for (int run = 1; run <= 4; ++run) {
      // The copies are named by source and run number, not by the file they came from:
      // fleet/host-a/run-1 becomes out/reports/host-a-1.txt.
      EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "reports" /
                                          (host + "-" + std::to_string(run) + ".txt")));
    }
  }
  EXPECT_TRUE(contains(table[0], "vs host-a")) << "the first source is the baseline";
  EXPECT_TRUE(contains(output, "\nhost-b: ")) << output;
  EXPECT_TRUE(contains(output, "\nwin: ")) << output;
  EXPECT_FALSE(contains(output, "wall s")) << "no resource row for a source whose cost is unknown";
  // Four runs each: a ratio with its test's mark ("0.55x -"), not "too few runs".
  bool marked = false;
  for (const std::string& line : table) {
    marked = marked || contains(line, "x +") || contains(line, "x -") || contains(line, "x =");
  }
  EXPECT_TRUE(marked) << output;

  const nlohmann::json results = nlohmann::json::parse(contents_of(dir_ / "out" / "results.json"));
  // Three hosts with four reports each make 12 runs.
  ASSERT_EQ(results["runs"].size(), 12U);
  for (const nlohmann::json& run : results["runs"]) {
    EXPECT_TRUE(run["resources"].is_null()) << run["heap"];
  }
  EXPECT_TRUE(results["resources"].empty()) << results["resources"];
  // The folder the reports came from gains nothing: four files went in for the host, and no fifth
  // may appear.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "fleet" / "host-a" / "run-5"));
}

// A source whose every report refused 256 MiB: "refused" from there up, not "too few runs",
// in the verdict line, the table's mark and every file; and as the baseline, named as such.
TEST_F(SavedSources, ASizeRefusedInEveryRunReadsAsRefused) {
  struct Order {
    std::string first;  // the baseline
    std::string second;
    std::string clause;
  };
  // The same two sources are compared twice with their roles swapped. The clause is the start of
  // the verdict line, which belongs to the source that is not the baseline.
  for (const Order& order :
       {Order{"full", "refusing", "refusing: "}, Order{"refusing", "full", "full: "}}) {
    const std::filesystem::path out = dir_ / ("out-" + order.first);
    std::vector<std::string> arguments = {"--out", out.string(), "--program",
                                          "/nonexistent/heapsweep"};
    for (const std::string& source : {order.first, order.second}) {
      const std::string fixture = source == "full" ? "full_report.txt" : "refused_report.txt";
      for (int run = 1; run <= 4; ++run) {
        const std::filesystem::path file = dir_ / (source + "-" + std::to_string(run) + ".txt");
        write_file(file, contents_of(std::filesystem::path(HEAPSWEEP_FIXTURES) / fixture));
        arguments.insert(arguments.end(), {"--report", source + "=" + file.string()});
      }
    }
    const ProgramResult result = run_compare(arguments);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The verdict line already begins with its own source's name, so a refusal by that source
    // stands bare. A refusal by the baseline needs the baseline's name in front, or it would read
    // as the other's.
    const std::string refused =
        order.first == "full" ? "refused from 256 MiB" : "refusing refused from 256 MiB";
    const std::string& output = result.standard_output;
    // The newline in front pins the clause to the start of a line, so the same words inside
    // another line do not match.
    const std::size_t line_start = output.find("\n" + order.clause);
    ASSERT_NE(line_start, std::string::npos) << output;
    // Cuts out the line without its newlines: with the one before it at 100 and the next at 160,
    // it takes the 59 characters from 101 on.
    const std::string line =
        output.substr(line_start + 1, output.find('\n', line_start + 1) - line_start - 1);
    EXPECT_TRUE(contains(line, "; " + refused)) << line;
    EXPECT_FALSE(contains(line, "too few runs")) << line;
    // Starts false so that a table with no 512 MiB row fails below, rather than passing because
    // the loop found nothing to check.
    bool marked = false;
    for (const std::string& row : table_lines(output)) {
      // rfind with position 0 matches only at the start of the row. 512 MiB lies above the 256 MiB
      // where refusals begin, so its row must end in the mark.
      if (row.rfind("512 MiB", 0) == 0) {
        marked = row.back() == 'x';
        EXPECT_TRUE(marked) << row;
      }
    }
    EXPECT_TRUE(marked) << output;
    EXPECT_TRUE(contains(contents_of(out / "summary.md"), refused));
    EXPECT_TRUE(contains(contents_of(out / "report.html"), refused));
    const nlohmann::json results = nlohmann::json::parse(contents_of(out / "results.json"));
    ASSERT_EQ(results["verdicts"].size(), 1U);
    for (const nlohmann::json& size : results["verdicts"][0]["sizes"]) {
      // The shift binds tighter than the comparison, so the limit is 256 * 1048576 = 268435456
      // bytes, itself included. Smaller sizes are not checked here.
      if (size["block_size"].get<std::uint64_t>() >= 256U << 20) {
        EXPECT_EQ(size["verdict"],
                  std::string(order.first == "full" ? "refused" : "baseline refused"))
            << size;
        // Every run refused the size, so the result must not ask for more runs.
        EXPECT_EQ(size["more_runs_needed"], 0) << size;
      }
    }
  }
}

// A variant is a heap like any other: its rounds, its column, its verdict line and its files.
TEST_F(SavedSources, AVariantIsComparedWithItsPlainHeap) {
  const std::string fake_program = HEAPSWEEP_FAKES "/full_report.sh";
  // The variant's argument holds its name, then the plain heap, then the setting after the colon:
  // huge, glibc and GLIBC_TUNABLES=glibc.malloc.hugetlb=1. The setting has an equals sign of its
  // own, which must come through whole, as the check of results.json shows.
  const ProgramResult result = run_compare(
      {"--heaps", "glibc,huge", "--variant", "huge=glibc:GLIBC_TUNABLES=glibc.malloc.hugetlb=1",
       "--runs", "4", "--out", (dir_ / "out").string(), "--program", fake_program},
      {"HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string& output = result.standard_output;
  EXPECT_TRUE(contains(output, "huge MB/s  vs glibc")) << output;
  EXPECT_TRUE(contains(output, "\nhuge: ")) << output;
  EXPECT_TRUE(contains(output, "a variant of glibc with GLIBC_TUNABLES=glibc.malloc.hugetlb=1"))
      << output;
  // Two heaps with four runs each count up to 8 in the progress on standard error.
  EXPECT_TRUE(contains(result.standard_error, "[8/8] ")) << "four rounds of two runs";
  for (int run = 1; run <= 4; ++run) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "reports" /
                                        ("huge-" + std::to_string(run) + ".txt")));
  }
  // 2147483648 is 2 GiB in bytes. The newline in front makes the match begin at a row's first
  // field.
  EXPECT_TRUE(contains(contents_of(dir_ / "out" / "summary.csv"), "\nhuge,2147483648,4,"));
  EXPECT_TRUE(contains(contents_of(dir_ / "out" / "processes.csv"), "\nhuge,4,"));
  const nlohmann::json results = nlohmann::json::parse(contents_of(dir_ / "out" / "results.json"));
  // Without this flag, a list of heaps that lacks the variant would skip the checks inside the
  // loop and pass.
  bool found = false;
  for (const nlohmann::json& heap : results["context"]["heaps"]) {
    if (heap["name"] == "huge") {
      found = true;
      EXPECT_EQ(heap["variant_of"], "glibc");
      EXPECT_EQ(heap["settings"], nlohmann::json::array({"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}));
    }
  }
  EXPECT_TRUE(found) << results["context"];
}

// This project's own Windows build, run under Wine here, and its report read beside glibc.
TEST_F(SavedSources, TheWindowsReportMadeUnderWineStandsBesideGlibc) {
  const std::filesystem::path windows_program = HEAPSWEEP_WINDOWS_PROGRAM;
  // GTEST_SKIP returns from the test, so nothing below runs unless the Windows build and Wine are
  // both there and this build is not sanitized.
  if (!std::filesystem::exists(windows_program)) {
    GTEST_SKIP() << "no Windows build at " << windows_program
                 << ": build the windows-i686 preset first (scripts/test-all.sh does)";
  }
  if (std::string(HEAPSWEEP_WINE).empty()) {
    GTEST_SKIP() << "no wine on PATH: install Debian's wine package";
  }
  if (SANITIZED) {
    GTEST_SKIP() << "glibc's runs of a sanitized heapsweep measure the sanitizer's heap";
  }
  ProgramRun wine;
  wine.arguments = {windows_program.string()};
  // The prefix lies beside the Windows build, not in dir_, so TearDown leaves it for later runs,
  // and the user's own Wine prefix is not touched. WINEDEBUG=-all silences Wine's debug output;
  // the empty override disables mscoree and mshtml, which keeps Wine from offering to install Mono
  // and Gecko.
  wine.environment = {"WINEPREFIX=" + (windows_program.parent_path() / "wine-prefix").string(),
                      "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
  const ProgramResult windows = run_program(HEAPSWEEP_WINE, wine);
  ASSERT_EQ(windows.exit_status, 0) << windows.standard_error;
  const ParsedReport parsed = parse_report(windows.standard_output);
  // The report must parse without a single problem before it serves as a source below.
  ASSERT_EQ(parsed.problems, std::vector<std::string>{});
  // Asserted rather than expected, because the check of runs.csv dereferences the value.
  ASSERT_TRUE(parsed.refused_block_size.has_value()) << "a 32-bit heap refuses a large block";
  const std::filesystem::path report = dir_ / "windows.txt";
  write_file(report, windows.standard_output);

  // Mixes both kinds of source in one comparison: a saved report for windows and one real run of
  // this build's program for glibc.
  const ProgramResult result =
      run_compare({"--report", "windows=" + report.string(), "--heaps", "glibc", "--runs", "1",
                   "--out", (dir_ / "out").string(), "--program", HEAPSWEEP_PROGRAM});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::vector<std::string> table = table_lines(result.standard_output);
  ASSERT_FALSE(table.empty()) << result.standard_output;
  EXPECT_TRUE(contains(table[0], "glibc MB/s")) << table[0];
  EXPECT_TRUE(contains(table[0], "windows MB/s")) << table[0];
  EXPECT_TRUE(contains(result.standard_output, "refused")) << result.standard_output;
  // A refused size keeps its row, with two fields left empty: for a refusal at 1073741824 bytes
  // the row is windows,1,1073741824,,,1.
  EXPECT_TRUE(contains(contents_of(dir_ / "out" / "runs.csv"),
                       "\nwindows,1," + std::to_string(*parsed.refused_block_size) + ",,,1,\n"));
  // The copy kept with the results must equal the program's output byte for byte, line endings
  // included.
  EXPECT_EQ(contents_of(dir_ / "out" / "reports" / "windows-1.txt"), windows.standard_output);
}

}  // namespace
