// A comparison on commands made again from its folder with --from, as a user runs it: the
// folder is built by hand (two workloads under three heaps, one run failed) through the very
// writer a comparison uses, and read back by the built heapsweep-compare, which must make the
// same files; and results.json format 4 tampered with in every way the reader refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/exit_status.h"
#include "compare/export/file_writer.h"
#include "compare/export/out_folder.h"
#include "compare/export/results.h"
#include "compare/finish.h"
#include "compare/results_json/results_folder.h"
#include "compare/results_json/results_json.h"
#include "tests/compare/export/workload_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

std::string contents_of(const std::filesystem::path& file) {
  // Binary mode keeps the comparisons below byte for byte. A file that cannot be opened reads as
  // an empty string; it does not fail the test by itself.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // The flush comes before the check because a failed write may show only once the buffer is
  // emptied. A failed ASSERT leaves this helper and not the test that called it, and it compiles
  // only in a function that returns void.
  ASSERT_TRUE(out.flush()) << file;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every entry under `dir`, by its relative path: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    // The link has to be tested first. is_regular_file follows links, so a link to a file would
    // otherwise be recorded by its target's bytes, and replacing a file by a link to an equal one
    // would go unnoticed.
    if (entry.is_symlink()) {
      entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = contents_of(entry.path());
    } else {
      entries[name] = "folder";
    }
  }
  return entries;
}

ProgramResult run_compare(std::vector<std::string> arguments) {
  ProgramRun run;
  run.arguments = std::move(arguments);
  return run_program(HEAPSWEEP_COMPARE, run);
}

MachineContext fixture_context() {
  // Date, host and processor are fixed values, not read from the machine, so the tests can expect
  // the same context wherever they run.
  MachineContext context;
  context.compared_at = "2026-12-21T08:00:00Z";
  context.hostname = "fixture-host";
  context.cpu_model = "a CPU";
  context.logical_cores = 4;
  for (const auto& [name, library] :
       {std::pair("glibc", "/lib/x86_64-linux-gnu/libc.so.6"),
        std::pair("jemalloc", "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2"),
        std::pair("mimalloc", "/usr/lib/x86_64-linux-gnu/libmimalloc.so.2")}) {
    HeapContext heap;
    heap.name = name;
    // name is a pointer to characters here. It is made a string first because comparing it
    // directly with a literal would compare addresses and not letters.
    heap.preloaded = std::string(name) != "glibc";
    heap.library = library;
    context.heaps.push_back(heap);
  }
  context.command_line = {"heapsweep-compare", "--runs", "4", "--", "sort", "-n", "big.txt"};
  // The hostile workload's name is not UTF-8: the context writes it replaced.
  context.workload_programs = {{"sort", {"/usr/bin/sort", 118392, std::string(64, 'c')}},
                               {HOSTILE_WORKLOAD, {"/usr/bin/jq", std::nullopt, std::nullopt}}};
  return context;
}

// The folder a comparison on the fixture's workloads leaves, written by write_results, each
// run's output kept in outputs/.
void make_fixture_folder(const std::filesystem::path& dir) {
  // The order matters: the folder is taken first, reports/ and outputs/ are made inside it, the
  // outputs are put in place, and write_results comes last. The helpers that return a text give an
  // empty one on success, while make_folder returns 0.
  const OutFolder out = take_given_folder(dir);
  ASSERT_EQ(out.error, "");
  ASSERT_EQ(make_reports_folder(dir), "");
  ASSERT_EQ(make_folder(dir / "outputs"), 0);
  ResultsRequest request;
  request.out_dir = dir;
  request.heaps = {{"glibc", ""},
                   {"jemalloc", "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2"},
                   {"mimalloc", "/usr/lib/x86_64-linux-gnu/libmimalloc.so.2"}};
  request.runs = fixture_runs();
  for (const RunRecord& run : request.runs) {
    // The text names the heap and the run, so outputs mixed up between heaps or between runs would
    // not compare equal. The tag and the escape sequence are there to be carried over unchanged in
    // the file.
    ASSERT_EQ(write_new_file(dir / "outputs" / run.report_file,
                             "what " + run.heap + " printed on run " + std::to_string(run.run) +
                                 "\n<b>\x1b[0m\n"),
              "");
  }
  request.context = fixture_context();
  request.baseline = "glibc";
  // This count has to agree with fixture_runs, which holds four runs for each heap on each
  // workload. The reader refuses a run numbered above it, and also a comparison that calls itself
  // complete with fewer.
  request.options.runs = 4;
  request.options.workloads = fixture_workloads();
  request.gnuplot = installed_gnuplot();
  const WrittenResults written = write_results(request);
  ASSERT_TRUE(written.all_written);
}

class WorkloadFrom : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name give each test a folder of its own, so tests running side
    // by side in separate processes do not delete each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-workload-from-" + std::to_string(getpid()) + "-" +
            test_name_from(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    earlier_ = dir_ / "earlier";
    again_ = dir_ / "again";
    // again_ is named but not created: the command has to make it, and the refusal tests check
    // that it stays absent. If the helper fails an ASSERT, gtest sees a fatal failure in SetUp and
    // skips the test's body.
    make_fixture_folder(earlier_);
  }
  // remove_all deletes a symbolic link itself and leaves its target alone, which the case that
  // plants a link to /etc/passwd depends on.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::filesystem::path earlier_;
  std::filesystem::path again_;
};

TEST_F(WorkloadFrom, RebuildsTheSameFilesFromResultsJsonAndTheOutputs) {
  const std::map<std::string, std::string> before = snapshot(earlier_);
  const nlohmann::json earlier = nlohmann::json::parse(contents_of(earlier_ / "results.json"));
  ASSERT_EQ(earlier.at("format_version"), 4);
  const ProgramResult result = run_compare({"--from", earlier_.string(), "--out", again_.string()});
  // mimalloc's failed run marks the rebuilt results as it marked the comparison's.
  ASSERT_EQ(result.exit_status, EXIT_REBUILT_INCOMPLETE) << result.standard_error;
  // These four are compared as whole files. results.json is compared key by key further down, and
  // its context is not among those keys.
  for (const char* file : {"summary.md", "runs.csv", "summary.csv", "report.html"}) {
    EXPECT_EQ(contents_of(again_ / file), contents_of(earlier_ / file)) << file;
  }
  for (const RunRecord& run : fixture_runs()) {
    const std::string output = "outputs/" + run.report_file;
    EXPECT_EQ(contents_of(again_ / output), contents_of(earlier_ / output)) << output;
  }
  const nlohmann::json again = nlohmann::json::parse(contents_of(again_ / "results.json"));
  for (const char* key : {"format_version", "workloads", "runs", "workload_summary",
                          "workload_verdicts", "heaps", "baseline", "settings", "complete"}) {
    EXPECT_EQ(again.at(key), earlier.at(key)) << key;
  }
  // A name that is not UTF-8 is carried as its bytes, as an argument is.
  EXPECT_EQ(again.at("workloads")[1].at("name"),
            nlohmann::json({{"hex", "6a71203c623e7c783c2f623e2026202a792a0a1b5b33316dfe"}}));
  EXPECT_EQ(again.at("workloads")[1].at("argv")[6], nlohmann::json({{"hex", "ff"}}))
      << "an argument that is not UTF-8 is carried byte for byte";
  // The table on standard output is summary.md's, byte for byte.
  const std::string summary = contents_of(again_ / "summary.md");
  const std::string heading = "## Wall time and peak memory by workload\n\n";
  // The slice starts right after the heading and its blank line and runs to the next blank line;
  // the + 1 keeps the newline of the table's last row. Were the heading missing, the start would
  // be meaningless, and the check that follows catches that, since rfind with position 0 matches
  // at the very beginning or nowhere.
  const std::size_t start = summary.find(heading) + heading.size();
  const std::string table = summary.substr(start, summary.find("\n\n", start) + 1 - start);
  EXPECT_EQ(table.rfind("| workload | heap | runs | wall time | 95% CI | vs glibc |", 0), 0U)
      << table;
  // The table already ends in a newline, so the one added after it demands an empty line there,
  // and the one in front demands that the table starts on a fresh line.
  EXPECT_TRUE(contains(result.standard_output, "\n" + table + "\n")) << result.standard_output;
  EXPECT_FALSE(contains(result.standard_output, "\x1b")) << "no escape reaches the terminal";
  EXPECT_FALSE(contains(contents_of(again_ / "report.html"), "<b>"));
  EXPECT_FALSE(std::filesystem::exists(again_ / "processes.csv"))
      << "runs.csv carries the totals, with the workload of each run";
  // The 22 characters are the start of the header row. They pin the workload column between heap
  // and run.
  EXPECT_EQ(contents_of(again_ / "runs.csv").substr(0, 22), "heap,workload,run,wall");
  EXPECT_TRUE(snapshot(earlier_) == before) << "the earlier folder is left as it was";
}

TEST_F(WorkloadFrom, RebuildsAnInterruptedOneMarkedIncompleteNamingTheRunsEachWorkloadLacks) {
  nlohmann::json document = nlohmann::json::parse(contents_of(earlier_ / "results.json"));
  // Without this the reader would refuse the folder outright, since a results.json that says
  // complete may not lack a run. Marked as interrupted, it is rebuilt and the missing run is
  // reported.
  document["complete"] = false;
  // mimalloc's failed run of sort, whose standard error would clear a terminal.
  document["runs"][11]["failure"] = "exited with status 2: \x1b[2Jgone\n";
  document["runs"].erase(document["runs"].begin() + 4);  // jemalloc's first run of sort
  write_file(earlier_ / "results.json", document.dump(2));
  const ProgramResult result = run_compare({"--from", earlier_.string(), "--out", again_.string()});
  EXPECT_EQ(result.exit_status, EXIT_REBUILT_INCOMPLETE) << result.standard_error;
  // A missing run is reported by count, a failed one by its number and reason. mimalloc is not
  // said to lack a run, because its failed one is still in the file. The escape byte and the
  // newline of the failure text come out as the visible \x1b and \x0a.
  EXPECT_TRUE(contains(result.standard_error,
                       "jemalloc has 3 of its 4 runs on sort (left out as failed, or left undone "
                       "by an interruption), run 4 of mimalloc on sort failed: exited with "
                       "status 2: \\x1b[2Jgone\\x0a"))
      << result.standard_error;
  for (const std::string& shown :
       {result.standard_error, result.standard_output, contents_of(again_ / "report.html")}) {
    EXPECT_FALSE(contains(shown, "\x1b")) << shown;
  }
  EXPECT_TRUE(contains(contents_of(again_ / "INCOMPLETE"), "jemalloc has 3 of its 4 runs on sort"));
  // The fixture has 2 workloads, 3 heaps and 4 runs, which makes 24, and one was erased. The
  // failed run is left out of the figures but stays in the list.
  EXPECT_EQ(nlohmann::json::parse(contents_of(again_ / "results.json")).at("runs").size(), 23U);
}

// Written before the commands' programs were recorded, its context names the first one as the
// program: the folder still rebuilds, and the block shows the line it showed then.
TEST_F(WorkloadFrom, RebuildsAFolderWrittenBeforeTheCommandsProgramsWereRecorded) {
  nlohmann::json document = nlohmann::json::parse(contents_of(earlier_ / "results.json"));
  // Both edits are needed for the older shape: the list of programs goes and a single program
  // takes its place. Its null hash is what the block prints as "SHA-256 unknown".
  document["context"].erase("workload_programs");
  document["context"]["program"] = {
      {"path", "/usr/bin/sort"}, {"size_bytes", 118392}, {"sha256", nullptr}};
  write_file(earlier_ / "results.json", document.dump(2));
  const ProgramResult result = run_compare({"--from", earlier_.string(), "--out", again_.string()});
  ASSERT_EQ(result.exit_status, EXIT_REBUILT_INCOMPLETE) << result.standard_error;
  EXPECT_TRUE(contains(result.standard_output,
                       "\nheapsweep:      /usr/bin/sort (118392 bytes, SHA-256 unknown)\n"))
      << result.standard_output;
  EXPECT_FALSE(contains(result.standard_output, "Program sort"));
  const nlohmann::json again = nlohmann::json::parse(contents_of(again_ / "results.json"));
  // The rebuilt file does carry the newer key, as an empty list, and keeps the single program
  // beside it. The list is not filled in from that program.
  EXPECT_EQ(again.at("context").at("workload_programs"), nlohmann::json::array());
  EXPECT_EQ(again.at("context").at("program").at("path"), "/usr/bin/sort");
}

// The programs of a fixture folder, as the block shows them before and after a rebuild: the
// hostile workload's under its own name, taken from the workloads, not the context's copy.
TEST_F(WorkloadFrom, NamesEachWorkloadsProgramAsTheComparisonDid) {
  const ProgramResult result = run_compare({"--from", earlier_.string(), "--out", again_.string()});
  ASSERT_EQ(result.exit_status, EXIT_REBUILT_INCOMPLETE) << result.standard_error;
  const std::string summary = contents_of(again_ / "summary.md");
  // The expected text runs across the line break, so it also fixes the order: jq's program follows
  // directly after sort's, as the workloads do.
  EXPECT_TRUE(contains(summary, "- **Program sort:** `/usr/bin/sort` (118392 bytes, SHA-256 `" +
                                    std::string(64, 'c') + "`)\n- **Program jq "))
      << summary;
  // The fixture gives this program neither a size nor a hash, and each empty value is shown as
  // unknown and not as 0 or an empty text.
  EXPECT_TRUE(contains(summary, "`/usr/bin/jq` (unknown bytes, SHA-256 unknown)\n")) << summary;
  EXPECT_FALSE(contains(summary, "**heapsweep:**")) << summary;
  // Label and path are looked for separately, so the width of the padding between them can change
  // without breaking this test.
  EXPECT_TRUE(contains(result.standard_output, "\nProgram sort: "));
  EXPECT_TRUE(contains(result.standard_output, " /usr/bin/sort (118392 bytes, SHA-256 c"))
      << result.standard_output;
  EXPECT_FALSE(contains(result.standard_output, "\x1b")) << "no escape reaches the terminal";
}

// What the rebuild's analysis starts from: every run as the comparison recorded it, to the bit.
TEST_F(WorkloadFrom, ReadsBackEveryRunAndWorkloadAsWritten) {
  EarlierComparison earlier;
  // The reader is called directly here, without the command, so the test sees the records
  // themselves and not files made from them. An empty text means that it accepted the folder.
  ASSERT_EQ(read_results_folder(earlier_, earlier), "");
  EXPECT_EQ(earlier.format_version, 4);
  ASSERT_EQ(earlier.workloads.size(), fixture_workloads().size());
  for (std::size_t i = 0; i < earlier.workloads.size(); ++i) {
    EXPECT_EQ(earlier.workloads[i].name, fixture_workloads()[i].name);
    EXPECT_EQ(earlier.workloads[i].argv, fixture_workloads()[i].argv);
  }
  const std::vector<RunRecord> written = fixture_runs();
  ASSERT_EQ(earlier.runs.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const RunRecord& read = earlier.runs[i];
    const RunRecord& run = written[i];
    EXPECT_EQ(read.heap, run.heap);
    EXPECT_EQ(read.workload, run.workload);
    EXPECT_EQ(read.run, run.run);
    EXPECT_EQ(read.failure, run.failure);
    // The name is compared without its folder: results.json holds it as outputs/ and the name, and
    // the reader hands back what stands after that.
    EXPECT_EQ(read.report_file, run.report_file);
    // This has to be an ASSERT, since the lines below look inside the cost and must not run when
    // it is empty.
    ASSERT_TRUE(read.cost.has_value());
    // EXPECT_EQ on doubles allows no tolerance, so results.json has to hold enough digits for each
    // number to come back as the same double. Rounding on the way out would break this.
    EXPECT_EQ(read.cost->wall_seconds, run.cost->wall_seconds) << "to the bit";
    EXPECT_EQ(read.cost->usage.user_seconds, run.cost->usage.user_seconds);
    EXPECT_EQ(read.cost->usage.system_seconds, run.cost->usage.system_seconds);
    EXPECT_EQ(read.cost->usage.peak_resident_kib, run.cost->usage.peak_resident_kib);
    EXPECT_EQ(read.cost->usage.minor_faults, run.cost->usage.minor_faults);
    EXPECT_EQ(read.cost->usage.major_faults, run.cost->usage.major_faults);
    EXPECT_EQ(read.cost->usage.voluntary_switches, run.cost->usage.voluntary_switches);
    EXPECT_EQ(read.cost->usage.involuntary_switches, run.cost->usage.involuntary_switches);
    EXPECT_TRUE(read.report.lines.empty());
  }
  EXPECT_EQ(earlier.outputs.size(), written.size()) << "every kept output, to carry over";
}

// The figures of the analysis as results.json carries them, and a folder that holds them read
// back: they are the rebuild's to make again, and any sign or fraction in them is accepted.
TEST_F(WorkloadFrom, WritesTheWorkloadsFiguresAndReadsAFolderThatHoldsThem) {
  const MachineContext context = fixture_context();
  const std::vector<Heap> heaps = {{"glibc", ""},
                                   {"jemalloc", "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2"},
                                   {"mimalloc", "/usr/lib/x86_64-linux-gnu/libmimalloc.so.2"}};
  const std::vector<RunRecord> runs = fixture_runs();
  Analysis analysis = fixture_analysis();
  // A t of -3.5 puts a negative number among the figures. In a run's resources a negative number
  // is refused, so this shows that the reader's rule for runs is not applied to verdicts.
  analysis.workload_verdicts[0].verdict.means = MeanRatio{{1.222, 1.18, 1.26}, -3.5, 5.9, 0.004};
  const std::vector<HeapResources> none;
  const std::vector<Workload> workloads = fixture_workloads();
  ResultsDocument document{context, heaps, runs, analysis, none, 4, 0, 0, 600, true};
  // The document keeps a pointer to the list, so workloads has to be a named variable that lives
  // until results_json has returned.
  document.workloads = &workloads;
  const nlohmann::json written = nlohmann::json::parse(results_json(document));
  const nlohmann::json& summary = written.at("workload_summary").at(1);
  EXPECT_EQ(summary.at("measure"), "peak memory");
  EXPECT_EQ(summary.at("unit"), "KiB");
  // Seconds and KiB share one list of summaries, so the number is written plainly and its unit
  // stands beside it: 46285 with "KiB".
  EXPECT_EQ(summary.at("geometric_mean").at("mean"), 46285);
  const nlohmann::json& verdict = written.at("workload_verdicts").at(0);
  EXPECT_EQ(verdict.at("workload"), "sort");
  EXPECT_EQ(verdict.at("measure"), "wall time");
  EXPECT_EQ(verdict.at("verdict"), "faster");
  EXPECT_EQ(verdict.at("ratio"), 1.222);
  EXPECT_EQ(verdict.at("t"), -3.5);
  EXPECT_EQ(written.at("workload_verdicts").back().at("verdict"), "too few runs");
  // Where no ratio could be computed the key is still there with null, so someone reading the file
  // can tell "not judged" from a ratio of 0 or a missing key.
  EXPECT_TRUE(written.at("workload_verdicts").back().at("ratio").is_null());

  // Only results.json is replaced. The outputs written by SetUp stay in place, and the reader
  // needs them, since every run in the new file still names one.
  write_file(earlier_ / "results.json", written.dump(2));
  EarlierComparison earlier;
  EXPECT_EQ(read_results_folder(earlier_, earlier), "");
  EXPECT_EQ(earlier.runs.size(), runs.size());
}

struct Tampering {
  const char* what;
  // Exactly one of edit and damage is set. The test calls edit when it is not null and otherwise
  // calls damage without checking it, so a case with neither would call through a null pointer.
  // Being plain function pointers, they take lambdas without captures only.
  void (*edit)(nlohmann::json& results);             // a change to results.json, or
  void (*damage)(const std::filesystem::path& dir);  // one to the folder
  std::string message;                               // {dir} stands for the earlier folder
};

// gtest finds this function through the type's namespace and uses it to print a case. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const Tampering& c, std::ostream* os) {
  *os << c.what;
}

// Each case is a test of its own with its own SetUp, so it damages a freshly written folder and
// never one that an earlier case has changed.
class TamperedWorkloadFolders : public WorkloadFrom,
                                public testing::WithParamInterface<Tampering> {};

TEST_P(TamperedWorkloadFolders, EndWithStatus2NamingTheCauseAndWriteNothing) {
  const Tampering& c = GetParam();
  if (c.edit != nullptr) {
    nlohmann::json document = nlohmann::json::parse(contents_of(earlier_ / "results.json"));
    c.edit(document);
    write_file(earlier_ / "results.json", document.dump(2));
  } else {
    c.damage(earlier_);
  }
  // The snapshot is taken after the damage and before the command, so the comparison at the end
  // shows what the command changed and not what the case did.
  const std::map<std::string, std::string> damaged = snapshot(earlier_);
  const ProgramResult result = run_compare({"--from", earlier_.string(), "--out", again_.string()});
  EXPECT_EQ(result.exit_status, EXIT_USAGE) << result.standard_error;
  std::string message = c.message;
  // The temporary folder differs from test to test, so a message holds the five characters {dir}
  // in its place. The first one found is replaced, and a message without one is used as it stands.
  if (const std::size_t at = message.find("{dir}"); at != std::string::npos) {
    message.replace(at, 5, earlier_.string());
  }
  EXPECT_TRUE(contains(result.standard_error, message)) << result.standard_error;
  // The whole folder therefore has to be read and checked before anything is created at --out. A
  // refusal that came halfway would leave a partial folder here.
  EXPECT_FALSE(std::filesystem::exists(again_)) << "no folder is made";
  // The maps are compared inside EXPECT_TRUE so that a failure prints this short message.
  // EXPECT_EQ would print the contents of both folders.
  EXPECT_TRUE(snapshot(earlier_) == damaged) << "the earlier folder is left as it was";
}

// The runs in results.json: per workload, per heap, per run; [0] is glibc's first on sort.
nlohmann::json& first_run(nlohmann::json& d) {
  // The result is a reference into the document, so an assignment or erase through it changes the
  // results.json that is about to be written.
  return d["runs"][0];
}

// A message needs to be just a part of standard error. Each case should leave the rest of the
// folder valid, because the reader stops at the first fault it names and a second one could hide
// the one being tested.
const std::vector<Tampering> TAMPERINGS = {
    Tampering{"workloads missing", [](nlohmann::json& d) { d.erase("workloads"); }, nullptr,
              "{dir}/results.json: no key \"workloads\", which format_version 4 has"},
    Tampering{"workload summary missing", [](nlohmann::json& d) { d.erase("workload_summary"); },
              nullptr, "no key \"workload_summary\", which format_version 4 has"},
    Tampering{"workloads empty",
              [](nlohmann::json& d) { d["workloads"] = nlohmann::json::array(); }, nullptr,
              "workloads: not a list of the commands compared"},
    Tampering{"workloads an object",
              [](nlohmann::json& d) {
                // A list of pairs that each start with a text becomes a JSON object in this
                // library. It is not empty, so it is refused for its type and not for having no
                // workloads.
                d["workloads"] = {{"a", 1}};
              },
              nullptr, "workloads: not a list of the commands compared"},
    Tampering{"argv a string", [](nlohmann::json& d) { d["workloads"][0]["argv"] = "sort -n"; },
              nullptr,
              "{dir}/results.json: the workload \"sort\": its argv is not a list"},
    Tampering{"an argument a number", [](nlohmann::json& d) { d["workloads"][0]["argv"][1] = 5; },
              nullptr,
              R"(the workload "sort": an argument: neither text nor {"hex": ...})"},
    Tampering{"an argument in odd hex",
              [](nlohmann::json& d) {
                // Three digits are one pair and a half, so the last one cannot make a byte.
                d["workloads"][0]["argv"][1] = {{"hex", "fff"}};
              },
              nullptr,
              "the workload \"sort\": an argument: hex that is not pairs of lower-case"},
    Tampering{"an argument in hex that is text",
              [](nlohmann::json& d) {
                // The pairs 2d and 6e are the two ASCII characters of -n, which could have been
                // written as text. Hex is accepted only for bytes that are not UTF-8, so that an
                // argument has a single spelling in the file.
                d["workloads"][0]["argv"][1] = {{"hex", "2d6e"}};
              },
              nullptr, "the workload \"sort\": an argument: in hex, but UTF-8 text"},
    Tampering{"argv empty",
              [](nlohmann::json& d) { d["workloads"][0]["argv"] = nlohmann::json::array(); },
              nullptr, "the workload \"sort\": no program to run"},
    Tampering{"argv with a NUL byte",
              [](nlohmann::json& d) { d["workloads"][0]["argv"][1] = std::string("-n\0x", 4); },
              nullptr, "the workload \"sort\": an argument with a NUL byte"},
    Tampering{"a workload without its argv",
              [](nlohmann::json& d) { d["workloads"][0].erase("argv"); }, nullptr,
              "a workload: no key \"argv\""},
    Tampering{"a workload with a key of its own",
              [](nlohmann::json& d) { d["workloads"][0]["shell"] = true; }, nullptr,
              "a workload: the key \"shell\", which no results.json of this command has"},
    Tampering{"a workload named twice",
              [](nlohmann::json& d) { d["workloads"][1]["name"] = "sort"; }, nullptr,
              "the workload \"sort\" twice"},
    Tampering{"a workload's name neither text nor hex",
              [](nlohmann::json& d) { d["workloads"][0]["name"] = {{"hex", 7}}; }, nullptr,
              "a workload's name: neither text nor {\"hex\": ...}"},
    Tampering{"a workload without a name",
              [](nlohmann::json& d) { d["workloads"][0]["name"] = ""; }, nullptr,
              "a workload with an empty name"},
    Tampering{"a run of a workload not compared",
              [](nlohmann::json& d) { first_run(d)["workload"] = "gzip"; }, nullptr,
              "a run of the workload \"gzip\", which is not one of its workloads"},
    Tampering{"a run's workload escaped",
              [](nlohmann::json& d) { first_run(d)["workload"] = "sort\n\x1b[2J"; }, nullptr,
              R"(a run of the workload "sort\n\x1b[2J", which is not one of its workloads)"},
    Tampering{"a run without its workload",
              [](nlohmann::json& d) { first_run(d).erase("workload"); }, nullptr,
              "a run: no key \"workload\""},
    Tampering{"a run without resources", [](nlohmann::json& d) { first_run(d).erase("resources"); },
              nullptr, "a run: no key \"resources\""},
    Tampering{"a run whose resources are null",
              [](nlohmann::json& d) { first_run(d)["resources"] = nullptr; }, nullptr,
              "run 1 of glibc on \"sort\": resources missing, and they are its figures"},
    Tampering{"a run with report lines",
              [](nlohmann::json& d) { first_run(d)["lines"] = nlohmann::json::array(); }, nullptr,
              "a run: the key \"lines\", which no results.json of this command has"},
    Tampering{"a negative wall time",
              [](nlohmann::json& d) { first_run(d)["resources"]["wall_seconds"] = -1.5; }, nullptr,
              R"("wall_seconds": the negative number "-1.5")"},
    Tampering{"a negative peak",
              [](nlohmann::json& d) { first_run(d)["resources"]["peak_rss_kib"] = -5; }, nullptr,
              "\"peak_rss_kib\": the negative number -5"},
    Tampering{"a fraction of a fault",
              [](nlohmann::json& d) { first_run(d)["resources"]["minor_faults"] = 1.5; }, nullptr,
              R"("minor_faults": "1.5" where a whole number belongs)"},
    Tampering{"a wall time of centuries",
              [](nlohmann::json& d) { first_run(d)["resources"]["wall_seconds"] = 1e12; }, nullptr,
              "run 1 of glibc on \"sort\": wall_seconds"},
    Tampering{"a wall time as text",
              [](nlohmann::json& d) { first_run(d)["resources"]["wall_seconds"] = "1.0"; }, nullptr,
              "not a results.json of this command: "},
    Tampering{"a run twice", [](nlohmann::json& d) { d["runs"][1]["run"] = 1; }, nullptr,
              "run 1 of glibc on \"sort\" twice"},
    Tampering{"a run beyond --runs", [](nlohmann::json& d) { first_run(d)["run"] = 5; }, nullptr,
              "run 5 of glibc on \"sort\", beyond the 4 runs it was given"},
    Tampering{"a complete comparison short of a run",
              [](nlohmann::json& d) { d["runs"].erase(d["runs"].begin()); }, nullptr,
              "it says complete, but glibc has 3 of its 4 runs on \"sort\""},
    Tampering{"an output up and out",
              [](nlohmann::json& d) { first_run(d)["report_file"] = "outputs/../results.json"; },
              nullptr,
              "a report_file outside its outputs/ folder: \"outputs/../results.json\""},
    Tampering{"an output in reports/",
              [](nlohmann::json& d) { first_run(d)["report_file"] = "reports/glibc-1.txt"; },
              nullptr,
              "a report_file outside its outputs/ folder: \"reports/glibc-1.txt\""},
    Tampering{"an output missing", nullptr,
              [](const std::filesystem::path& dir) {
                // results.json is left alone and still names this output, so the fault lies
                // between the two, and the message has to say which run has lost its file.
                std::filesystem::remove(dir / "outputs" / "jemalloc-w2-3.txt");
              },
              R"(run 3 of jemalloc on "jq <b>|x</b> & *y*\n\x1b[31m\xfe": its output "outputs/jemalloc-w2-3.txt")"},
    Tampering{"an output a symbolic link", nullptr,
              [](const std::filesystem::path& dir) {
                // The file has to go first, since create_symlink fails when the name is already
                // taken.
                std::filesystem::remove(dir / "outputs" / "glibc-w1-2.txt");
                // The target is an ordinary file that any user can normally read, so it is being a
                // link that makes the reader refuse it, and not a failure to open what it points
                // to.
                std::filesystem::create_symlink("/etc/passwd", dir / "outputs" / "glibc-w1-2.txt");
              },
              "cannot read {dir}/outputs/glibc-w1-2.txt"},
    Tampering{"outputs a symbolic link", nullptr,
              [](const std::filesystem::path& dir) {
                std::filesystem::rename(dir / "outputs", dir / "elsewhere");
                // The target is relative and is resolved from the folder that holds the link, so
                // all the outputs can still be reached through it. The refusal must come from the
                // link alone.
                std::filesystem::create_directory_symlink("elsewhere", dir / "outputs");
              },
              "{dir}/outputs: a symbolic link, not the folder of its runs' outputs"},
    Tampering{
        "outputs missing", nullptr,
        [](const std::filesystem::path& dir) { std::filesystem::remove_all(dir / "outputs"); },
        "cannot read {dir}/outputs: No such file or directory"},
    Tampering{"outputs holding a name no comparison writes", nullptr,
              [](const std::filesystem::path& dir) { write_file(dir / "outputs" / "a b", "x"); },
              "{dir}/outputs: holds \"a b\", which no comparison writes there"},
    Tampering{"workload programs an object",
              [](nlohmann::json& d) {
                // The first program is copied into a new object before the list it came from is
                // replaced. The error that follows is the JSON library's own text, passed on
                // behind the command's opening words.
                d["context"]["workload_programs"] = {{"sort", d["context"]["workload_programs"][0]}};
              },
              nullptr, "not a results.json of this command: [json.exception.type_error.302] type "
                       "must be array, but is object"},
    Tampering{"a workload program's size as text",
              [](nlohmann::json& d) { d["context"]["workload_programs"][0]["size_bytes"] = "1"; },
              nullptr, "not a results.json of this command: [json.exception.type_error.302] type "
                       "must be number, but is string"},
    Tampering{"a workload program's size a fraction",
              [](nlohmann::json& d) { d["context"]["workload_programs"][0]["size_bytes"] = 1.5; },
              nullptr, R"("size_bytes": "1.5" where a whole number belongs)"},
    Tampering{"a workload program's size negative",
              [](nlohmann::json& d) { d["context"]["workload_programs"][0]["size_bytes"] = -1; },
              nullptr, "\"size_bytes\": the negative number -1"},
    Tampering{"a workload program without its path",
              [](nlohmann::json& d) { d["context"]["workload_programs"][1].erase("path"); },
              nullptr, "not a results.json of this command: [json.exception.out_of_range.403] key "
                       "'path' not found"},
    Tampering{"a workload program's name a number",
              [](nlohmann::json& d) { d["context"]["workload_programs"][0]["name"] = 1; }, nullptr,
              "not a results.json of this command: [json.exception.type_error.302] type must be "
              "string, but is number"},
    Tampering{"a workload without its program",
              [](nlohmann::json& d) { d["context"]["workload_programs"].erase(1); }, nullptr,
              "{dir}/results.json: context: 1 workload_programs for 2 workloads"},
    Tampering{"a workload program under another name",
              [](nlohmann::json& d) { d["context"]["workload_programs"][0]["name"] = "gzip"; },
              nullptr,
              "{dir}/results.json: context: workload_programs names \"gzip\" where the workload "
              "is \"sort\""},
    Tampering{"format 3 with workloads", [](nlohmann::json& d) { d["format_version"] = 3; },
              nullptr,
              "the key \"workload_summary\", which format_version 3 does not have (it came with 4)"},
    Tampering{"a sweep's run naming a workload",
              [](nlohmann::json& d) {
                d["format_version"] = 3;
                // The case before this one changes the version alone and is stopped at the first
                // of these keys. With all three removed, the reader gets as far as the runs and
                // refuses the workload that each of them still names.
                for (const char* key : {"workloads", "workload_summary", "workload_verdicts"}) {
                  d.erase(key);
                }
              },
              nullptr,
              "a run: the key \"workload\", which format_version 3 does not have"}};

// gtest needs a different name for each case and stops at a duplicate, so a new tampering needs a
// description that no other one has.
INSTANTIATE_TEST_SUITE_P(Cases, TamperedWorkloadFolders, testing::ValuesIn(TAMPERINGS),
                         NameFromWhat());

}  // namespace
