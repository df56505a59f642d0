// heapsweep-compare against names, paths and settings that mean more than they say, run as a
// user runs it: a setting that reaches a run twice, a path that carries gnuplot commands, a
// user's ~/.gnuplot, a name that is another heap's or another file's, and messages that must
// name the real cause. Each case with its exit status, a message it must print, and the files
// that must and must not exist afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "compare/export/gnuplot.h"
#include "compare/heaps.h"
#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// What a case needs in place before the companion starts.
enum class Prepared {
  // Nothing beyond what SetUp makes for each case: the case folder and the copy of the test heap
  // in it. This is the value a case has unless with_setup changes it.
  NONE,
  GNUPLOT_RC,       // {dir}/home/.gnuplot that would leave a mark, and HOME={dir}/home
  READ_ONLY_OUT,    // {out} an empty folder that takes no file
  ODD_LIBRARIES,    // the test heap under a folder whose name holds a line feed
  LF_SAVED_REPORTS  // {dir}/lf-report.txt, a full report with LF line ends, and
                    // {dir}/fallback-report.txt, heapsweep's with its stream not set up
};

// Filled by position, so a case may stop after any member from message on and take the defaults
// for the rest. The texts hold names in braces such as {dir} instead of real paths, because the
// case folder is made only when the test runs; the test expands them then.
struct NameCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int status;
  std::string message;
  std::vector<std::string> present = {};  // files under {dir} that must exist afterwards
  std::vector<std::string> absent = {};   // and those that must not
  std::vector<FileText> contains = {};
  std::vector<FileText> lacks = {};
  Prepared setup = Prepared::NONE;
  std::string needs = {};  // a file the case uses, skipped where it is missing
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its description;
// without it the parameter would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.what;
}

// Binary mode writes line ends exactly as given, which the LF cases depend on. The stream is a
// temporary, so the file is closed before the function returns and a program started next reads
// all of it.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Works on its own copy, so FULL_REPORT keeps its line ends for the cases that need them
// unchanged.
std::string with_lf_line_ends(std::string report) {
  // Erasing the CR moves the LF to the same index, so the search can go on from there.
  // "a\r\nb\r\n" is hit at 1 and becomes "a\nb\r\n", then at 3 and becomes "a\nb\n". A CR with no
  // LF after it stays.
  for (std::size_t at = report.find("\r\n"); at != std::string::npos;
       at = report.find("\r\n", at)) {
    report.erase(at, 1);
  }
  return report;
}

// Read once as the program starts. The LF cases derive their text from it, so they differ from the
// plain ones only as long as this fixture has CR LF line ends.
const std::string FULL_REPORT = contents_of(HEAPSWEEP_FIXTURES "/full_report.txt");
// What heapsweep prints when its own stream cannot be set up: the C library's, with LF.
const std::string FALLBACK_REPORT = "           1\nmalloc(): #12. Cannot allocate memory\n";
// A folder name that ends gnuplot's command and starts another.
const std::string INJECTING_FOLDER = "out\nsystem \"touch {dir}/injected\"\nx";
// Each round adds 5 characters. At 4095 the loop still runs once more, so it ends at 4100 after
// 820 rounds, and the file name brings the path to 4110 even before a case puts {dir}/ in front.
// Each folder name is short, so it is the length of the whole path that is refused, not that of
// one component.
const std::string LONG_PATH = [] {
  std::string path;
  while (path.size() <= 4096) {  // PATH_MAX
    path += "deep/";
  }
  return path + "libfake.so";
}();

// Runs each case in a folder of its own. SetUp makes the folder, the test body calls set_up for
// what the case alone needs, and TearDown undoes both, including after a skip.
class HostileNames : public testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-names-", GetParam().what);
    // Gives the tables a library that really exists at {dir}/libfake.so, so a refusal of its name
    // cannot be mistaken for a complaint about a missing file.
    std::filesystem::copy_file(HEAPSWEEP_FAKE_HEAP, dir_ / "libfake.so");
    // Only named here, not created: the usage errors check that the folder is still absent
    // afterwards. READ_ONLY_OUT is the one setup that makes it beforehand.
    out_ = dir_ / "out";
  }

  void TearDown() override {
    // The unmount has to come before remove_all, which cannot delete a folder that is still a
    // mount point. MNT_DETACH takes the mount out of the tree even if something still holds it
    // open.
    if (mounted_) {
      umount2(out_.c_str(), MNT_DETACH);
    }
    std::filesystem::remove_all(dir_);
  }

  [[nodiscard]] std::string expand(std::string text) const {
    // Built on each call, because the paths belong to the current case. {out} is the same folder
    // as {dir}/out, so a table may use either form.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{out}", out_.string()},
        {"{dir}", dir_.string()},
        {"{fakes}", HEAPSWEEP_FAKES},
        {"{fixtures}", HEAPSWEEP_FIXTURES}};
    return expanded(std::move(text), names);
  }

  // The local list hides the helper function of the same name, so each text goes through the
  // overload for a single string.
  [[nodiscard]] std::vector<std::string> expand(const std::vector<std::string>& texts) const {
    std::vector<std::string> expanded;
    expanded.reserve(texts.size());
    for (const std::string& text : texts) {
      expanded.push_back(expand(text));
    }
    return expanded;
  }

  // Returns why the case cannot be set up here, or "".
  std::string set_up(Prepared setup, ProgramRun& run) {
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when Prepared gains a value. The branches that succeed fall out to the empty string at the
    // end.
    switch (setup) {
      case Prepared::NONE:
        break;
      case Prepared::GNUPLOT_RC:
        std::filesystem::create_directories(dir_ / "home");
        // Two traces show whether gnuplot read this file: the touch leaves gnuplotrc-read, which
        // the case lists as absent, and the size setting would shrink the plot. The text is
        // expanded here, since gnuplot knows nothing of {dir}.
        write_file(dir_ / "home" / ".gnuplot",
                   expand("system \"touch {dir}/gnuplotrc-read\"\nset size 0.25,0.25\n"));
        run.environment.push_back("HOME=" + (dir_ / "home").string());
        break;
      case Prepared::READ_ONLY_OUT:
        // The folder must exist before the mount, which needs a directory to sit on.
        std::filesystem::create_directories(out_);
        // A read-only tmpfs, which refuses even root; else the folder's permissions, which
        // refuse everyone else.
        mounted_ = mount("tmpfs", out_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        // Mounting needs a privilege that an ordinary user lacks, so a failure here is expected
        // and the permissions take over. The folder stays empty, so TearDown can still remove it
        // at mode 0555: deleting an empty folder needs write access only to its parent.
        if (!mounted_) {
          chmod(out_.c_str(), 0555);
          // Root passes this check whatever the mode says. Where root may not mount either, as in
          // some containers, the case is skipped because its folder would take files after all.
          if (access(out_.c_str(), W_OK) == 0) {
            return "no read-only folder here: no mount, and permissions do not stop this user";
          }
        }
        break;
      case Prepared::ODD_LIBRARIES:
        // Linux allows any byte but a slash and a null in a file name, so this library exists and
        // can be opened. The expected message must therefore come from the control character, not
        // from a failed lookup.
        std::filesystem::create_directories(dir_ / "new\nline");
        std::filesystem::copy_file(HEAPSWEEP_FAKE_HEAP, dir_ / "new\nline" / "libfake.so");
        break;
      case Prepared::LF_SAVED_REPORTS:
        // Both files are written for either case that asks for this setup; each case passes just
        // one of them to --report.
        write_file(dir_ / "lf-report.txt", with_lf_line_ends(FULL_REPORT));
        write_file(dir_ / "fallback-report.txt", FALLBACK_REPORT);
        break;
    }
    return "";
  }

  std::filesystem::path dir_;
  std::filesystem::path out_;
  // Set only when the tmpfs was mounted. It starts false so that TearDown does not try to unmount
  // for a case that was skipped early or never mounted anything.
  bool mounted_ = false;
};

TEST_P(HostileNames, EndWithTheirStatusMessageAndFiles) {
  const NameCase& c = GetParam();
  // Checked before set_up, so a case that cannot run here changes nothing but its own folder.
  // Skipping returns from the test body, and TearDown still runs.
  if (!c.needs.empty() && !std::filesystem::exists(expand(c.needs))) {
    GTEST_SKIP() << "no " << expand(c.needs) << " here";
  }
  ProgramRun run;
  // A file written to a relative path lands in the case folder, where the checks below can see it
  // and TearDown removes it.
  run.working_folder = dir_.string();
  // set_up may add to the run's environment, as GNUPLOT_RC does with HOME, so the case's own
  // settings are appended to that list below rather than assigned over it.
  if (const std::string missing = set_up(c.setup, run); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  run.arguments = expand(c.arguments);
  const std::vector<std::string> environment = expand(c.environment);
  run.environment.insert(run.environment.end(), environment.begin(), environment.end());
  run.environment.insert(run.environment.end(),
                         {"HEAPSWEEP_FAKE_STATE=" + dir_.string(),
                          "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"});

  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  const std::string& errors = result.standard_error;
  expect_end(result, {c.status, {c.message}, c.present, c.absent, c.contains, c.lacks}, dir_,
             [this](const std::string& text) { return expand(text); });
  // Checked for every case, since messages quote names and paths from the command line. ESC begins
  // a terminal's control sequences and BEL sounds its bell.
  for (const char control : {'\x1b', '\x07'}) {
    EXPECT_EQ(errors.find(control), std::string::npos) << "no raw control byte reaches stderr";
  }
  // Walks the whole case folder, not just {out}, so a temporary left beside the results is found
  // too, whether the run succeeded or was refused.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
        << entry.path() << ": no temporary is left behind";
  }
}

// Takes a copy and returns it changed, so a table entry can set this late member without spelling
// out the empty lists before it.
NameCase with_setup(NameCase c, Prepared setup) {
  c.setup = setup;
  return c;
}

// Names a file the machine must already have, unlike with_setup, which has the test make what is
// missing. The test skips the case where the file does not exist.
NameCase needing(NameCase c, std::string file) {
  c.needs = std::move(file);
  return c;
}

// A command line refused before any run, and before the folder is made.
NameCase usage_error(const char* what, std::vector<std::string> arguments,
                     const std::string& message) {
  // A valid command line goes in front of the case's own arguments, so what the case adds is the
  // only reason left to refuse it.
  arguments.insert(arguments.begin(),
                   {"--out", "{out}", "--runs", "1", "--program", "{fakes}/full_report.sh"});
  // Status 2 with {dir}/out absent shows that the refusal came before the output folder was made.
  return {what, std::move(arguments), {}, 2, message, {}, {"out", "reports"}};
}

// One run of glibc over the fake that prints HEAPSWEEP_FAKE_OUTPUT.
std::vector<std::string> printing(std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"--heaps", "glibc", "--runs",    "1",
                                        "--out",   "{out}", "--program", "{fakes}/prints.sh"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Nine heaps: glibc and eight variants of it, h2 to h9.
std::vector<std::string> nine_heaps() {
  std::vector<std::string> arguments = {"--heaps", "glibc", "--runs",    "1",
                                        "--out",   "{out}", "--program", "{fakes}/full_report.sh"};
  // With glibc at index 0, h9 has index 8, the first one past the palette's eight colours. The
  // variants add no setting, so nothing but the name tells them apart.
  for (const char* variant : {"h2=glibc", "h3=glibc", "h4=glibc", "h5=glibc", "h6=glibc",
                              "h7=glibc", "h8=glibc", "h9=glibc"}) {
    arguments.insert(arguments.end(), {"--variant", variant});
  }
  return arguments;
}

// The start of the runs.csv line for run 1 of glibc. The closing comma ends the figure, so a
// longer number that begins with the same digits does not match.
const std::string FULL_REPORT_RUNS = "glibc,1,2147483648,";

// In the first case FOO reaches the run from the user's environment and from the variant. The dump
// must hold FOO=inner and not FOO=outer, since with both present it would be up to the program
// which one it reads. In the second, an empty LD_PRELOAD is still a set variable, so the note is
// due; the line feed in the forbidden text makes it match an empty value only.
INSTANTIATE_TEST_SUITE_P(
    Settings, HostileNames,
    testing::Values(
        NameCase{"a variant's setting is the only one of its name its run gets",
                 {"--heaps", "v", "--variant", "v=glibc:FOO=inner", "--runs", "1", "--out", "{out}",
                  "--program", "{fakes}/dumps_own_environment.sh"},
                 {"FOO=outer"},
                 0,
                 "results in {out}",
                 {"raw-environment-1"},
                 {"raw-environment-2"},
                 {{"raw-environment-1", "FOO=inner\n"}, {"out/results.json", "\"FOO=inner\""}},
                 {{"raw-environment-1", "FOO=outer"}}},
        NameCase{"the user's LD_PRELOAD left out with a note",
                 {"--heaps", "glibc", "--runs", "1", "--out", "{out}", "--program",
                  "{fakes}/dumps_own_environment.sh"},
                 {"LD_PRELOAD="},
                 0,
                 "note: LD_PRELOAD is left out of every run's environment: each run preloads its "
                 "heap's library alone",
                 {"raw-environment-1"},
                 {},
                 {},
                 // The run's own LD_PRELOAD names the heap proof's probe; the user's empty
                 // one is not beside it.
                 {{"raw-environment-1", "LD_PRELOAD=\n"}}}),
    NameFromWhat());

// The first case expects the folder's name in printable form: the line feeds as a backslash and n,
// the quotes with a backslash. Neither the folder nor the file its command would touch may exist.
// In the last case '#1f77b4' is the colour of the first heap, so finding it beside h9 would mean
// that the palette had started over.
INSTANTIATE_TEST_SUITE_P(
    Gnuplot, HostileNames,
    testing::Values(NameCase{"a line feed in the out folder's name, carrying a gnuplot command",
                             {"--heaps", "glibc", "--runs", "1", "--out",
                              "{dir}/" + INJECTING_FOLDER, "--program", "{fakes}/full_report.sh"},
                             {},
                             2,
                             "--out: \"{dir}/out\\nsystem \\\"touch {dir}/injected\\\"\\nx\" "
                             "holds a control character",
                             {},
                             {"injected", INJECTING_FOLDER}},
                    with_setup(NameCase{"the user's own ~/.gnuplot",
                                        {"--heaps", "glibc", "--runs", "1", "--out", "{out}",
                                         "--program", "{fakes}/full_report.sh"},
                                        {},
                                        0,
                                        "results in {out}",
                                        {"out/throughput.svg", "out/throughput.png"},
                                        {"gnuplotrc-read"}},
                               Prepared::GNUPLOT_RC),
                    NameCase{"nine heaps, the ninth in a colour and point type of its own",
                             nine_heaps(),
                             {},
                             0,
                             "results in {out}",
                             {"out/throughput.svg"},
                             {},
                             {{"out/throughput.gp", "title 'h9'"}},
                             {{"out/throughput.gp", "'#1f77b4' title 'h9'"}}}),
    NameFromWhat());

// Reports are stored as NAME-RUN.txt. Warm-up run 1 of glibc is therefore glibc-warmup-1.txt, the
// very name that run 1 of a heap called glibc-warmup would take, and one would overwrite the
// other. The jemalloc case passes no --heaps, so the name is refused even when it is not asked for
// there.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNames,
    testing::Values(
        usage_error("a library of one's own named glibc",
                    {"--heaps", "glibc", "--heap", "glibc={dir}/libfake.so"},
                    "--heap glibc: glibc is the name of a heap this command knows and finds "
                    "itself; give this one another name (such as my-glibc)"),
        usage_error("a library of one's own named jemalloc",
                    {"--heap", "jemalloc={dir}/libfake.so"},
                    "--heap jemalloc: jemalloc is the name of a heap this command knows"),
        usage_error("a variant named glibc of a heap of one's own",
                    {"--heaps", "mine", "--heap", "mine={dir}/libfake.so", "--variant",
                     "glibc=mine:A=1"},
                    "--variant glibc: glibc is the name of a heap this command knows"),
        usage_error("a variant named like glibc's warm-up reports",
                    {"--heaps", "glibc", "--warmup", "1", "--variant", "glibc-warmup=glibc"},
                    "--variant glibc-warmup: a name ending in -warmup would share its reports' "
                    "names (glibc-warmup-1.txt) with the warm-up reports of glibc"),
        usage_error("a saved source named like glibc's warm-up reports",
                    {"--heaps", "glibc", "--warmup", "1", "--report",
                     "glibc-warmup={fixtures}/full_report.txt"},
                    "--report glibc-warmup: a name ending in -warmup")),
    NameFromWhat());

// Cases with /nonexistent/heapsweep read saved reports only, and their status 0 shows that no
// program is needed for that. The line feeds around the expected row for low pin the whole row,
// empty columns included. With win given twice and lin once, the notes must count 2 and 1, both
// under the 4 a verdict needs, and must advise --report, as --runs has no bearing on saved files.
INSTANTIATE_TEST_SUITE_P(
    Messages, HostileNames,
    testing::Values(
        with_setup(usage_error("a line feed in a library's path",
                               {"--heaps", "mine", "--heap", "mine={dir}/new\nline/libfake.so"},
                               "--heap mine: \"{dir}/new\\nline/libfake.so\" holds a "
                               "control character"),
                   Prepared::ODD_LIBRARIES),
        usage_error("a library path over PATH_MAX",
                    {"--heaps", "mine", "--heap", "mine={dir}/" + LONG_PATH},
                    "mine: cannot look at \"{dir}/deep/deep/"),
        needing(NameCase{"an empty PATH, and gnuplot in /usr/bin",
                         printing(),
                         {"PATH=", "HEAPSWEEP_FAKE_OUTPUT=" + FULL_REPORT},
                         0,
                         "results in {out}",
                         {"out/throughput.svg"},
                         {},
                         {},
                         {{"", "gnuplot-nox"}}},
                "/usr/bin/gnuplot"),
        with_setup(NameCase{"heapsweep's own report with LF line ends, when its stream cannot "
                            "be set up",
                            {"--out", "{out}", "--program", "/nonexistent/heapsweep", "--report",
                             "low={dir}/fallback-report.txt", "--report",
                             "lin={fixtures}/full_report.txt"},
                            {},
                            0,
                            "results in {out}",
                            {"out/runs.csv", "out/reports/low-1.txt"},
                            {},
                            {{"out/runs.csv", "\nlow,1,1,,,1,\n"}}},
                   Prepared::LF_SAVED_REPORTS),
        NameCase{"a whole report with LF line ends",
                 printing(),
                 {"HEAPSWEEP_FAKE_OUTPUT=" + with_lf_line_ends(FULL_REPORT)},
                 0,
                 "results in {out}",
                 {"out/runs.csv"},
                 {},
                 {{"out/runs.csv", FULL_REPORT_RUNS}}},
        with_setup(NameCase{"a saved report with LF line ends",
                            {"--out", "{out}", "--program", "/nonexistent/heapsweep", "--report",
                             "win={fixtures}/windows_report.txt", "--report",
                             "lf={dir}/lf-report.txt"},
                            {},
                            0,
                            "results in {out}",
                            {"out/reports/lf-1.txt", "out/runs.csv"}},
                   Prepared::LF_SAVED_REPORTS),
        NameCase{"more standard error than is kept",
                 {"--heaps", "glibc", "--runs", "1", "--out", "{out}", "--program",
                  "{fakes}/floods_errors_then_reports.sh"},
                 {},
                 0,
                 "more lines in the first 16384 bytes, and more that were not kept",
                 {"out/runs.csv"}},
        with_setup(NameCase{"an empty out folder that takes no file",
                            {"--heaps", "glibc", "--runs", "1", "--out", "{out}", "--program",
                             "{fakes}/full_report.sh"},
                            {},
                            2,
                            "cannot make the folder {out}/reports: ",
                            {"out"},
                            {"out/reports"}},
                   Prepared::READ_ONLY_OUT),
        NameCase{"too few runs for a verdict, said before the first",
                 {"--heaps", "glibc", "--variant", "g2=glibc", "--runs", "2", "--out", "{out}",
                  "--program", "{fakes}/full_report.sh"},
                 {},
                 0,
                 "note: --runs 2 gives no verdict at any size: a heap is judged against the "
                 "baseline from 4 runs of each (--runs 4 or more)",
                 {"out/runs.csv"},
                 {},
                 {}},
        NameCase{
            "too few saved reports for a verdict",
            {"--out", "{out}", "--program", "/nonexistent/heapsweep", "--report",
             "win={fixtures}/windows_report.txt", "--report", "win={fixtures}/windows_report.txt",
             "--report", "lin={fixtures}/full_report.txt"},
            {},
            0,
            "note: lin has 1 report, too few for a verdict: a heap is judged against the "
            "baseline from 4 runs of each (--report lin=FILE for each)",
            {"out/runs.csv"},
            {},
            {{"", "note: win has 2 reports, too few"}},
            {{"", "--runs"}}},
        NameCase{"one heap alone",
                 {"--heaps", "glibc", "--runs", "1", "--out", "{out}", "--program",
                  "{fakes}/full_report.sh"},
                 {},
                 0,
                 "note: glibc is the only heap here, so there is nothing to compare it with: its "
                 "figures are measured and written, with no verdict",
                 {"out/runs.csv", "out/throughput.svg"}}),
    NameFromWhat());

// Beyond the eight colours of the palette each heap still gets one of its own.
TEST(HeapColours, DifferForEveryOneOfAThousandHeaps) {
  // A set keeps one copy of equal colours, so its size reaches 1000 only if no two indexes share
  // one.
  std::set<std::string> colours;
  for (std::size_t i = 0; i < 1000; ++i) {
    colours.insert(heap_colour(i));
  }
  EXPECT_EQ(colours.size(), 1000U);
  // Indexes count from 0, so 8 is the ninth heap, the first beyond the palette.
  EXPECT_NE(heap_point_type(8), heap_point_type(0)) << "the ninth heap's points differ too";
  EXPECT_EQ(heap_colour(0), "'#1f77b4'") << "the first heaps keep the palette's colours";
}

// gnuplot expands nothing in a single-quoted string but can carry no line end in one.
TEST(GnuplotQuoting, LeavesNoWayOutOfTheString) {
  // A single quote is doubled, which is how gnuplot writes one inside such a string. The
  // backquotes, the @ and the backslash pass through unchanged; the \\n here is a backslash and an
  // n, not a line feed.
  EXPECT_EQ(gnuplot_quoted("it's `x` @y \\n"), "'it''s `x` @y \\n'");
  // The line feed, the CR and the DEL each become a question mark. The expected text is split in
  // two because two question marks followed by a single quote form a trigraph, which a compiler
  // that honours trigraphs would turn into a caret.
  EXPECT_EQ(gnuplot_quoted("a\nsystem 'x'\r\x7f"),
            "'a?system ''x''?"
            "?'");
}

// A machine with no heap but the C library's, and one with jemalloc alone.
TEST(LoneHeap, NamesTheHeapsInstalledAndThePackagesThatWouldGiveMore) {
  // The second argument lists the folders to search. This one does not exist, so no other heap is
  // found and all three packages are suggested.
  EXPECT_EQ(lone_heap_note({"glibc", ""}, {"/nonexistent"}),
            "note: glibc is the only heap here, so there is nothing to compare it with: its "
            "figures are measured and written, with no verdict; Debian's libjemalloc2, "
            "libtcmalloc-minimal4, libmimalloc2.0 would give more heaps");
  // The process id keeps test programs that run at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("heapsweep-lone-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The content is no library, yet the note below counts jemalloc as installed: a file of the
  // right name is enough, and nothing is loaded.
  write_file(dir / "libjemalloc.so.2", "not really a library");
  // The lone heap is not glibc this time, so glibc is offered along with the jemalloc found in the
  // folder, and libjemalloc2 drops out of the packages to install.
  EXPECT_EQ(lone_heap_note({"mine", "/x/libmine.so"}, {dir.string()}),
            "note: mine is the only heap here, so there is nothing to compare it with: its "
            "figures are measured and written, with no verdict; --heaps mine,glibc,jemalloc "
            "compares it with the others installed; Debian's libtcmalloc-minimal4, "
            "libmimalloc2.0 would give more heaps");
  std::filesystem::remove_all(dir);
  // A source that comes from a saved report gets other wording: "source" for "heap", "read" for
  // "measured", and advice to add a report or a heap of this machine. No installed heap or package
  // is named, so it does not matter that the folder is already gone.
  EXPECT_EQ(lone_heap_note({"win", "", {}, "", {"/r/1.txt"}}, {dir.string()}),
            "note: win is the only source here, so there is nothing to compare it with: its "
            "figures are read and written, with no verdict; give another --report NAME=FILE, or "
            "a heap of this machine with --heaps");
}

}  // namespace
