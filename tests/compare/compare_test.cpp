// heapsweep-compare, run as a user runs it, over the real heapsweep and real heaps.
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
#include "tests/support/test_names.h"

namespace {

// Starts the built comparison program and judges it by its exit status, its two output streams and
// the files it leaves behind. The fixture gives each test its own output folder and clears it
// before and after, so what a test finds there comes from its own run. The full test parses the
// raw reports again and rebuilds from them the rows runs.csv must hold, while the failure tests
// put a small shell script in heapsweep's place. Files are read here as raw bytes, so a PNG's
// signature survives, and a missing file reads as an empty string.
std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A final newline adds no empty last line, so a file of a header and two rows gives three entries.
// A carriage return would stay in its line, as only the newline is cut.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The rows runs.csv should hold for one run's report.
std::vector<std::string> expected_rows(const std::string& heap, const ParsedReport& report) {
  // The run number is fixed at 1, so these rows fit a comparison made with --runs 1.
  std::vector<std::string> rows;
  for (const ReportLine& line : report.lines) {
    std::string row = heap + ",1," + std::to_string(line.block_size) + ",";
    // Ticks and throughput are taken to be present together: the second is read without a check of
    // its own. A line without ticks leaves both columns empty, so block size 1 of glibc gives
    // "glibc,1,1,,,0".
    if (line.ticks) {
      row += std::to_string(*line.ticks) + "," + std::to_string(*line.megabytes_per_second);
    } else {
      row += ",";
    }
    rows.push_back(row + ",0");
  }
  // A refused size comes after the measured ones, with no figures and a 1 in the last column, as
  // in "glibc,1,4096,,,1" for a refusal at 4096.
  if (report.refused_block_size) {
    rows.push_back(heap + ",1," + std::to_string(*report.refused_block_size) + ",,,1");
  }
  return rows;
}

// runs.csv's rows without their last column, cycle_ns, which holds the run's un-rounded cycles
// where it has them: the columns before it are the report's, and the header names the last.
std::vector<std::string> without_cycles(const std::vector<std::string>& rows) {
  std::vector<std::string> cut;
  for (const std::string& row : rows) {
    // The last comma is the one before cycle_ns, even where that column is empty: "glibc,1,1,,,0,"
    // becomes "glibc,1,1,,,0". A row without a comma fails the test but is kept whole, since the
    // expectation does not stop the loop.
    const std::size_t comma = row.rfind(',');
    EXPECT_NE(comma, std::string::npos) << row;
    cut.push_back(row.substr(0, comma));
  }
  // The first row must be the header. An empty list skips this check and comes back empty, so a
  // missing runs.csv shows up in the caller's own comparison.
  if (!rows.empty()) {
    EXPECT_EQ(rows.front(), "heap,run,block_size,ticks,mb_per_s,refused,cycle_ns");
  }
  return cut;
}

// Owns the output folder's path for one test and the way the program is started. It does not
// create the folder: either the program does so or a test puts its script there first.
class Compare : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps apart test runs of several build trees at once.
    out_ = std::filesystem::temp_directory_path() /
           ("heapsweep-compare-test-" + std::to_string(getpid()) + "-" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed never reached TearDown, and a later process may get the same id, so
    // leftovers are removed first. A folder that does not exist is no error here.
    std::filesystem::remove_all(out_);
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  static ProgramResult run_compare(std::vector<std::string> arguments) {
    ProgramRun run;
    run.arguments = std::move(arguments);
    // By default the address sanitizer ends the program when an allocation is too large. With this
    // option malloc returns null instead, so the sweep can see a refusal as it would from an
    // ordinary heap.
    if (SANITIZED) {
      run.environment = {"ASAN_OPTIONS=allocator_may_return_null=1"};
    }
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  // Set in SetUp and removed with all its contents in TearDown, so a test must read what it needs
  // before it ends.
  std::filesystem::path out_;
};

TEST_F(Compare, WritesTheRunsTheSummaryAndTheChartsForTwoHeaps) {
  // A sanitized heapsweep cannot take another heap in place of the sanitizer's.
  const std::vector<std::string> heaps =
      SANITIZED ? std::vector<std::string>{"glibc"} : std::vector<std::string>{"glibc", "jemalloc"};
  const ProgramResult result =
      run_compare({"--runs", "1", "--heaps", SANITIZED ? "glibc" : "glibc,jemalloc", "--program",
                   HEAPSWEEP_PROGRAM, "--out", out_.string()});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // The heaps' order within a round is shuffled: glibc's run may come first or second. The
  // explaining runs, one per heap, follow as steps of their own, but a sanitized heapsweep has
  // none.
  const std::size_t steps = heaps.size() * (SANITIZED ? 1 : 2);
  const std::string progress = "/" + std::to_string(steps).append("] glibc run 1 of 1 (");
  EXPECT_NE(result.standard_error.find(progress), std::string::npos)
      << "progress goes to standard error";
  if (!SANITIZED) {
    // This one can be sought with its step number: the explaining runs come after both timed runs
    // and keep the order of --heaps, so jemalloc's is the fourth.
    EXPECT_NE(result.standard_error.find("[4/4] jemalloc explaining run 2 of 2 ("),
              std::string::npos)
        << result.standard_error;
  }
  // The machine above the side-by-side table, the verdict lines below it.
  const std::string& table = result.standard_output;
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the date.
  EXPECT_EQ(table.rfind("Date:", 0), 0U) << table;
  EXPECT_NE(table.find("block size"), std::string::npos) << table;
  EXPECT_NE(table.find("glibc MB/s"), std::string::npos) << table;
  if (!SANITIZED) {
    EXPECT_NE(table.find("vs glibc"), std::string::npos) << table;
    EXPECT_NE(table.find("\njemalloc: "), std::string::npos) << "jemalloc's verdict line";
  }

  // The rows are gathered in the order of --heaps, and the whole file is compared with them, so
  // runs.csv must keep that order even when the shuffle ran jemalloc first.
  std::vector<std::string> expected = {"heap,run,block_size,ticks,mb_per_s,refused"};
  for (const std::string& heap : heaps) {
    const std::string report = contents_of(out_ / "reports" / (heap + "-1.txt"));
    const ParsedReport parsed = parse_report(report);
    // Stops the test here, because rows built from a report that did not parse would make the
    // comparison below meaningless.
    ASSERT_EQ(parsed.problems, std::vector<std::string>{});
    EXPECT_GE(parsed.lines.size(), 20U);
    const std::vector<std::string> rows = expected_rows(heap, parsed);
    expected.insert(expected.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(without_cycles(lines_of(contents_of(out_ / "runs.csv"))), expected);

  const std::vector<std::string> summary = lines_of(contents_of(out_ / "summary.csv"));
  ASSERT_FALSE(summary.empty());
  EXPECT_EQ(summary[0],
            "heap,block_size,completed_runs,timed_runs,refused_runs,median_ticks,min_ticks,"
            "max_ticks,median_mb_per_s,min_mb_per_s,max_mb_per_s,mean_ticks,mean_ticks_low,"
            "mean_ticks_high,mean_resolved,mb_per_s_of_mean,mean_ns,mean_ns_low,mean_ns_high,"
            "mean_ns_resolved,verdict_clock");
  // Both lists have one header, and with a single run per heap each row of runs.csv is its own
  // heap and size, so the counts agree. With --runs 2 they would not.
  EXPECT_EQ(summary.size(), expected.size()) << "one summary row per heap and size";

  const std::string svg = contents_of(out_ / "throughput.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0U);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  for (const std::string& heap : heaps) {
    // The brackets ask for a text element that holds the heap's name and nothing else, so a longer
    // text that mentions the heap does not count.
    EXPECT_NE(svg.find(">" + heap + "<"), std::string::npos) << heap << " is in the legend";
  }
  // The eight bytes are the signature every PNG starts with. None of them is zero, so comparing
  // with a plain string literal covers all eight.
  EXPECT_EQ(contents_of(out_ / "throughput.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  // The same runs in results.json, every line of every report, and the same table in Markdown.
  const nlohmann::json results = nlohmann::json::parse(contents_of(out_ / "results.json"));
  EXPECT_EQ(results["format_version"], 3);
  EXPECT_EQ(results["baseline"], "glibc");
  ASSERT_EQ(results["runs"].size(), heaps.size());
  for (const nlohmann::json& run : results["runs"]) {
    // Each run names its own report, relative to the output folder, so this holds in whatever
    // order the runs are listed.
    const ParsedReport parsed =
        parse_report(contents_of(out_ / run["report_file"].get<std::string>()));
    EXPECT_EQ(run["lines"].size(), parsed.lines.size());
    EXPECT_GT(run["resources"]["peak_rss_kib"].get<double>(), 0);
  }
  EXPECT_NE(results["context"]["program"]["sha256"], nullptr);
  EXPECT_EQ(results["context"]["workload_programs"], nlohmann::json::array());
  // Values line up two spaces after the longest label. With jemalloc that is "Heap jemalloc:", 14
  // characters, so the 10 of "heapsweep:" need 6 spaces; with glibc alone it is 11 characters,
  // which leaves 3.
  const std::string heapsweep_line = "\nheapsweep:" + std::string(heaps.size() > 1 ? 6 : 3, ' ') +
                                     std::filesystem::canonical(HEAPSWEEP_PROGRAM).string() + " (";
  EXPECT_NE(table.find(heapsweep_line), std::string::npos)
      << "the sweep names the heapsweep it ran";
  // Lines that start this way belong to comparisons on commands, and a sweep must show none.
  EXPECT_EQ(table.find("Program "), std::string::npos) << table;
  const std::string markdown = contents_of(out_ / "summary.md");
  EXPECT_NE(markdown.find("| block size | glibc time | glibc MB/s |"), std::string::npos)
      << markdown;
  EXPECT_NE(contents_of(out_ / "report.html").find("<svg"), std::string::npos);
  // One run each is too few for a ratio, so there is no relative chart to draw.
  EXPECT_FALSE(std::filesystem::exists(out_ / "relative.svg"));
}

// A stand-in for heapsweep: a shell script in the test's folder.
std::string script(const std::filesystem::path& dir, const std::string& body) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "fake-heapsweep";
  // The stream is a temporary, so the file is written out and closed at the end of this statement.
  // Linux refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST_F(Compare, ReportsAFailedRunAndGoesOnWithTheNext) {
  // The raw string leaves \r\n for the shell's printf to turn into the line end of a report. The
  // script prints one complete line, a block size with no time, and then fails.
  const std::string program = script(out_ / "bin", R"(printf '           1\r\n'; exit 3)");
  // The results go to a folder beside the script's, so the two do not mix.
  const ProgramResult result = run_compare({"--runs", "2", "--heaps", "glibc", "--program", program,
                                            "--out", (out_ / "results").string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find("glibc run 1: heapsweep exited with status 3 after 1 "
                                       "complete lines"),
            std::string::npos)
      << result.standard_error;
  EXPECT_NE(result.standard_error.find("glibc run 2: heapsweep exited with status 3"),
            std::string::npos);
  // What a failed run completed is still recorded: each of the two runs leaves one row with empty
  // figures and a 0, as failing is not the same as a refused block.
  EXPECT_EQ(without_cycles(lines_of(contents_of(out_ / "results" / "runs.csv"))),
            (std::vector<std::string>{"heap,run,block_size,ticks,mb_per_s,refused", "glibc,1,1,,,0",
                                      "glibc,2,1,,,0"}));
}

// Unlike a run that fails, which costs just that run, an unknown line ends the comparison although
// the script itself exits with 0.
TEST_F(Compare, StopsAtAReportThatIsNotHeapsweepsAndQuotesTheLine) {
  const std::string program = script(out_ / "bin", R"(printf '           1\r\nhello\r\n')");
  const ProgramResult result = run_compare({"--runs", "2", "--heaps", "glibc", "--program", program,
                                            "--out", (out_ / "results").string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find("glibc run 1: not a report line: \"hello\""),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(result.standard_error.find("run 2 of"), std::string::npos) << "no further runs";
  EXPECT_FALSE(std::filesystem::exists(out_ / "results" / "runs.csv"));
}

// One command line that must be turned down. The output folder is left out of the arguments, since
// the test adds it, and the message is a part of what standard error must hold.
struct WrongRequest {
  const char* what;
  std::vector<std::string> arguments;
  std::string message;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct. Failures then show the short description instead of the struct's bytes.
void PrintTo(const WrongRequest& c, std::ostream* os) {
  *os << c.what;
}

// Compare already derives from testing::Test, so the parameter comes from the interface alone;
// TestWithParam would bring in a second Test base.
class WrongRequests : public Compare, public testing::WithParamInterface<WrongRequest> {};

TEST_P(WrongRequests, EndWithStatus2AndAMessageBeforeAnyRun) {
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.end(), {"--out", out_.string()});
  const ProgramResult result = run_compare(arguments);
  // Status 2 sets a wrong request apart from status 1, which the tests above expect when a
  // comparison began and went wrong.
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.standard_error.find(GetParam().message), std::string::npos)
      << result.standard_error;
  // This is the wording of the progress lines, so its absence shows that the request was turned
  // down before a run was announced.
  EXPECT_EQ(result.standard_error.find("run 1 of"), std::string::npos);
}

// The unknown heap stands after a good one, so the entire list has to be checked before the first
// heap runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongRequests,
    testing::Values(WrongRequest{"missing program",
                                 {"--program", "/nonexistent/heapsweep"},
                                 "no heapsweep program at /nonexistent/heapsweep"},
                    WrongRequest{
                        "unknown heap", {"--heaps", "glibc,hoard"}, "unknown heap \"hoard\""},
                    WrongRequest{"missing library",
                                 {"--heap", "mine=/nonexistent/libmine.so"},
                                 "mine: no library at /nonexistent/libmine.so"},
                    WrongRequest{"bad option", {"--runs", "many"}, "--runs takes a whole number"}),
    NameFromWhat());

}  // namespace
