// heapsweep-compare on the user's own commands, run as a user runs it: a command line or a file
// of workloads that is wrong in each way it can be, and commands that fail in each way they can
// (a status, a signal, the time limit), print more than is kept, or work; each case with its
// exit status, a message it must print and the files that must and must not exist afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// Runs heapsweep-compare as a child process and judges it from outside, by its exit status, what
// it prints and what it leaves on disk. Each table row passes through one fixture, which writes
// input files into a fresh folder, fills the row's {out} and {dir} placeholders with real paths,
// runs the program there and hands the result to expect_end. The helpers refused, failing and
// working build the rows by putting shared options in front of each row's own arguments. Three
// free-standing tests then cover what one row cannot: the run order under different seeds, the
// naming of programs, and a rebuild of earlier results with --from.
struct WorkloadCase {
  // Serves as the printed form of the case and as part of its folder's name.
  const char* what;
  // May hold the placeholders {out} and {dir}, because the folder is not known when the table is
  // built; the test fills them in just before the run.
  std::vector<std::string> arguments;
  // Its texts may hold the same placeholders. The rows give the exit status first, then the
  // messages, the paths that must exist, the paths that must not, and pairs of a file and a text
  // it must contain.
  ExpectedEnd end;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it reports a
// parameter; without it a failure would show the struct as raw bytes.
void PrintTo(const WorkloadCase& c, std::ostream* os) {
  *os << c.what;
}

class HostileWorkloads : public testing::TestWithParam<WorkloadCase> {
 protected:
  // Each case gets all the input files, whichever one it reads, so no row depends on what another
  // row left behind.
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-hostile-workloads-", GetParam().what);
    std::ofstream(dir_ / "numbers.txt") << "3\n1\n2\n";
    std::ofstream(dir_ / "no-program.txt") << "# a name alone\nfine true\nlonely\n";
    // The length is given because a plain C string would end at the NUL: "a true" is 6 bytes, the
    // NUL 1, "b true" 6 and the newline 1, which makes 14.
    std::ofstream(dir_ / "nul.txt") << std::string("a true\0b true\n", 14);
    std::ofstream(dir_ / "twice.txt") << "same true\nsame false\n";
    // Covers what a reader of the file has to skip or trim: a comment, an empty line, leading
    // blanks and a trailing tab. {dir} is written literally here and replaced by the test body
    // before the program starts.
    std::ofstream(dir_ / "list.txt")
        << "# comment\n\n  first true\t\nsecond sort {dir}/numbers.txt\n";
  }
  // GoogleTest calls this after a failed or skipped test body too, so the folder goes in those
  // cases as well.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // One function for the arguments, the file of workloads and the expected texts, so that a path
  // in a message is compared with the very path the program was given.
  [[nodiscard]] std::string expand(const std::string& text) const {
    return expanded(text, {{"{out}", (dir_ / "out").string()}, {"{dir}", dir_.string()}});
  }

  // The case's own folder, also the working folder of the run. The out folder inside it is not
  // created here, which lets a refused case check that the program did not create it either.
  std::filesystem::path dir_;
};

// The system's programs are of one ELF class, and the witness that proves a command's heap is of
// this build's: a command line refused before anything runs is the same in either build, a
// command run is proved only where the two agree.
bool runs_a_command(const WorkloadCase& c) {
  // Status 2 marks a refusal in these tables. A run whose command fails ends with 1, even if the
  // command itself exited with 2, as sort does in one of the rows.
  return c.end.status != 2;
}

// The order matters: decide on the skip first, then complete list.txt, since the program reads it,
// then run and compare.
TEST_P(HostileWorkloads, EndWithTheirStatusMessageAndFiles) {
  const WorkloadCase& c = GetParam();
  if (runs_a_command(c) && !shell_of_this_class()) {
    GTEST_SKIP() << "the system's programs are of the other ELF class than this build's witness";
  }
  if (std::filesystem::exists(dir_ / "list.txt")) {
    // The file of workloads names the case's own folder.
    const std::string list = contents_of(dir_ / "list.txt");
    // The old text is already in memory when the file is opened; opening it with trunc empties it
    // at once, so reading afterwards would give nothing.
    std::ofstream(dir_ / "list.txt", std::ios::trunc) << expand(list);
  }
  ProgramRun run;
  run.working_folder = dir_.string();
  for (const std::string& argument : c.arguments) {
    // Each argument is expanded on its own and stays one argument, so "{dir}/my prog" reaches the
    // program with its blank and is not split.
    run.arguments.push_back(expand(argument));
  }
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  expect_end(result, c.end, dir_, [this](const std::string& text) { return expand(text); });
}

// The command line is refused before anything runs: status 2, no results folder.
WorkloadCase refused(const char* what, std::vector<std::string> arguments, std::string message) {
  // The shared options go in front because whatever follows -- belongs to the command: {"--",
  // "true"} becomes --heaps glibc --out {out} -- true. It also keeps a lone --workload last, where
  // its name is truly absent.
  arguments.insert(arguments.begin(), {"--heaps", "glibc", "--out", "{out}"});
  // The empty list says that no file is required; "out" in the next one says that the results
  // folder must not exist.
  return {what, std::move(arguments), {2, {std::move(message)}, {}, {"out"}}};
}

// GoogleTest needs a different name for each case of a suite, so a new row needs a text of its
// own. Some rows sit right at a limit: the long name has 65 characters where 64 are allowed. The
// row with the terminal escape passes a real escape byte and expects it back as the four visible
// characters \x1b.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostileWorkloads,
    testing::Values(
        refused("workload without a name", {"--workload"}, "--workload needs a name"),
        refused("workload without its double dash", {"--workload", "w", "true"},
                "--workload \"w\" takes its command after --"),
        refused("workload with no command", {"--workload", "w", "--"},
                "--workload \"w\" has no command after --"),
        refused("double dash with no command", {"--"}, "-- needs a command after it"),
        refused("a name twice", {"--workload", "a", "--", "true", "--workload", "a", "--", "false"},
                "the workload name a is given twice"),
        refused("names that differ in case",
                {"--workload", "Job", "--", "true", "--workload=job", "--", "true"},
                "the workload names Job and job differ only in case"),
        refused("a name with a blank", {"--workload", "a b", "--", "true"},
                "the workload name \"a b\" is not a name"),
        refused("a name that climbs out of outputs", {"--workload", "..", "--", "true"},
                "the workload name \"..\" is not a name"),
        refused("a program whose own name is no name", {"--", "{dir}/my prog"},
                "the workload name \"my prog\" is not a name"),
        refused("a name too long", {"--workload", std::string(65, 'w'), "--", "true"},
                "is longer than 64 characters"),
        refused("up-to with commands", {"--up-to", "4MiB", "--", "true"},
                "--up-to names a size of heapsweep's sweep"),
        refused("program with commands", {"--program", "/bin/true", "--", "true"},
                "--program names the heapsweep to run"),
        refused("report with commands", {"--report", "w={dir}/numbers.txt", "--", "true"},
                "--report names a report of heapsweep's"),
        refused("a program not on PATH", {"--", "no-such-program-here"},
                "the workload no-such-program-here cannot run no-such-program-here"),
        refused("a program that is a folder", {"--workload", "w", "--", "{dir}"},
                "the workload w cannot run {dir}"),
        refused("a program whose name holds a terminal escape",
                {"--workload", "w", "--", "{dir}/\x1b[2Jprog"},
                "the workload w cannot run {dir}/\\x1b[2Jprog"),
        refused("a missing file of workloads", {"--workloads", "{dir}/missing.txt"},
                "--workloads {dir}/missing.txt: cannot read it: No such file or directory"),
        refused("a folder as the file of workloads", {"--workloads", "{dir}"},
                "--workloads {dir} is a folder, not a file"),
        refused("a line with a name alone", {"--workloads", "{dir}/no-program.txt"},
                "--workloads {dir}/no-program.txt line 3: a workload is NAME PROGRAM ARGS..., "
                "and lonely has no program"),
        refused("a file of workloads with a NUL", {"--workloads", "{dir}/nul.txt"},
                "holds a NUL byte"),
        refused("a name twice in the file", {"--workloads", "{dir}/twice.txt"},
                "the workload name same is given twice"),
        refused("a name in the file and on the line",
                {"--workloads", "{dir}/list.txt", "--workload", "first", "--", "true"},
                "the workload name first is given twice")),
    NameFromWhat());

// A command that fails is a failed run: named with its status and the end of its standard error,
// left out, the results marked INCOMPLETE, the exit status 1; its outputs are kept.
WorkloadCase failing(const char* what, const std::string& script, std::string message,
                     std::vector<std::string> also = {}) {
  // The script is a single argument to sh -c, so its blanks, quotes and semicolons reach the shell
  // untouched. With one heap, one workload and one run, the single failure gives the fixed texts
  // "1 run(s) failed" and "1 of 1 runs failed". The limit of 2 seconds applies to each row, so a
  // script that is meant to fail in another way has to finish well within it.
  WorkloadCase c{what,
                 {"--heaps", "glibc", "--runs", "1", "--timeout", "2", "--out", "{out}",
                  "--workload", "w", "--", "sh", "-c", script},
                 {1,
                  {std::move(message), "1 run(s) failed"},
                  {"out/INCOMPLETE", "out/outputs/w/glibc-1.out", "out/outputs/w/glibc-1.err"}}};
  // Further lines the program must print, for rows that expect more than the failure line itself.
  for (std::string& line : also) {
    c.end.messages.push_back(std::move(line));
  }
  c.end.contains.push_back({"out/INCOMPLETE", "1 of 1 runs failed"});
  return c;
}

// In the signal row $$ is the shell's own process number, so sh itself dies and not a child of it.
// The sleep of 30 seconds is far beyond the limit of 2. In the escape row the C++ literal hands
// \033 to printf, which turns it into a real escape byte; the message must show it as \x1b. The
// quoted lines of standard error are expected with two blanks in front.
INSTANTIATE_TEST_SUITE_P(
    FailedRuns, HostileWorkloads,
    testing::Values(
        failing("exit status 3", "echo first >&2; echo last words >&2; exit 3",
                "glibc on w run 1: /usr/bin/sh exited with status 3: a failed run, left out of "
                "the figures; the end of its standard error:",
                {"  first", "  last words"}),
        failing("killed by a signal", "kill -SEGV $$",
                "glibc on w run 1: /usr/bin/sh was ended by SIGSEGV (Segmentation fault): a "
                "failed run, left out of the figures (it wrote nothing to standard error)"),
        failing("out of time", "sleep 30", "glibc on w run 1: /usr/bin/sh timed out after 2 s"),
        failing("a terminal escape in its error", "printf 'bad \\033[31m red\\n' >&2; exit 1",
                "  bad \\x1b[31m red")),
    NameFromWhat());

// Two runs for each workload, so outputs numbered 1 and 2 are expected and one row checks that
// there is no number 3. The expected end comes whole from the row, since it may also be a failure.
WorkloadCase working(const char* what, std::vector<std::string> arguments, ExpectedEnd end) {
  arguments.insert(arguments.begin(), {"--heaps", "glibc", "--runs", "2", "--out", "{out}"});
  return {what, std::move(arguments), std::move(end)};
}

// The head row prints 3000000 bytes, beyond the 1048576 that are kept, so its file must carry the
// cut notice while the run still counts as good. Rows without --workload get the program's own
// name, as in outputs/head. In the last row --runs comes after -- and goes to sort, which rejects
// it with status 2; heapsweep-compare then ends with 1.
INSTANTIATE_TEST_SUITE_P(
    Working, HostileWorkloads,
    testing::Values(
        working("a command that prints more than is kept",
                {"--", "head", "-c", "3000000", "/dev/zero"},
                {0,
                 {"results in {out}"},
                 {"out/outputs/head/glibc-1.out", "out/outputs/head/glibc-2.err"},
                 {"out/INCOMPLETE"},
                 {{"out/outputs/head/glibc-1.out",
                   "[heapsweep-compare: cut here; only the first 1048576 bytes are kept]"}}}),
        working("two workloads from the command line",
                {"--workload", "a", "--", "true", "--workload=b", "--", "sort",
                 "{dir}/numbers.txt"},
                {0,
                 {"results in {out}"},
                 {"out/outputs/a/glibc-1.out", "out/outputs/b/glibc-2.out"},
                 {"out/INCOMPLETE", "out/outputs/b/glibc-3.out"},
                 {{"out/outputs/b/glibc-1.out", "1\n2\n3\n"},
                  {"-", "| a | glibc | 2 |"},
                  {"-", "| b | glibc | 2 |"}}}),
        working("a file of workloads", {"--workloads", "{dir}/list.txt"},
                {0,
                 {"results in {out}"},
                 {"out/outputs/first/glibc-2.out", "out/outputs/second/glibc-2.out"},
                 {},
                 {{"out/outputs/second/glibc-2.out", "1\n2\n3\n"}}}),
        working("options after the double dash are the command's",
                {"--", "sort", "--runs", "-r", "{dir}/numbers.txt"},
                {1,
                 {"glibc on sort run 1: /usr/bin/sort exited with status 2",
                  "unrecognized option '--runs'"},
                 {"out/INCOMPLETE"},
                 {},
                 {}})),
    NameFromWhat());

// The lines of the progress that name the runs, in their order: "glibc/a run 1" of
// "heapsweep-compare: [3/12] glibc/a run 1 of 3 (0.1 s elapsed)".
std::vector<std::string> run_order(const std::string& errors) {
  // Other lines on standard error are passed over, so the result holds the measured runs alone, in
  // the order they were announced.
  std::vector<std::string> order;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    // In the example above, "] " is at index 24 and the next " of " at 39, so the text taken
    // starts at 26 and is 39 - 24 - 2 = 13 characters long: "glibc/a run 1".
    const std::size_t start = line.find("] ");
    const std::size_t end = line.find(" of ", start == std::string::npos ? 0 : start);
    // rfind from position 0 tests whether the line begins with the prefix. A text that is not
    // found gives npos, the largest value: a missing " run " therefore rejects the line, while a
    // missing " explaining run " lets it pass. In "glibc/a explaining run 1 of 4" that text comes
    // before " of ", so the line is dropped.
    if (line.rfind("heapsweep-compare: [", 0) == 0 && start != std::string::npos &&
        end != std::string::npos && line.find(" run ", start) < end &&
        line.find(" explaining run ", start) > end) {
      order.push_back(line.substr(start + 2, end - start - 2));
    }
  }
  return order;
}

// Two heaps on two workloads for three runs make 12 measured steps, and four explaining runs bring
// the total to 16. Only the seed and the results folder differ between calls.
std::vector<std::string> order_with_seed(const std::string& seed, const std::string& out) {
  ProgramRun run;
  run.arguments = {"--heaps", "glibc,jemalloc", "--runs",     "3",          "--seed",
                   seed,      "--out",          out,          "--workload", "a",
                   "--",      "true",           "--workload", "b",          "--",
                   "true"};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and cannot
  // stand in a function that returns one.
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  // The explaining runs that follow are steps of the same progress line, one per heap and
  // workload after the twelve measured runs.
  for (const char* step :
       {"[13/16] glibc/a explaining run 1 of 4 (", "[16/16] jemalloc/b explaining run 4 of 4 ("}) {
    EXPECT_NE(result.standard_error.find(step), std::string::npos) << step << result.standard_error;
  }
  return run_order(result.standard_error);
}

TEST(WorkloadRounds, ShuffleEveryHeapAndWorkloadInEachRoundByTheSeed) {
  if (!shell_of_this_class()) {
    GTEST_SKIP() << "the system's programs are of the other ELF class than this build's witness";
  }
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/libjemalloc.so.2") &&
      !std::filesystem::exists("/usr/lib/i386-linux-gnu/libjemalloc.so.2")) {
    GTEST_SKIP() << "jemalloc is not installed";
  }
  const std::filesystem::path dir = fresh_case_folder("heapsweep-workload-seed-", "seed");
  // Each run writes its results to a folder of its own under dir, so none of them meets the
  // results of an earlier one.
  const std::vector<std::string> first = order_with_seed("5", (dir / "one").string());
  const std::vector<std::string> again = order_with_seed("5", (dir / "two").string());
  const std::vector<std::string> other = order_with_seed("6", (dir / "three").string());
  // Must stop the test when it fails, because the loop below slices first up to index 12.
  ASSERT_EQ(first.size(), 12U) << "two heaps on two workloads, three rounds";
  EXPECT_EQ(first, again) << "the same seed, the same order";
  // Shuffling four runs in each of three rounds allows 24 * 24 * 24 = 13824 orders, so two seeds
  // could share one; 5 and 6 are expected not to.
  EXPECT_NE(first, other) << "another seed, another order";
  for (std::size_t round = 0; round < 3; ++round) {
    // Takes four entries at a time: round 1, the second, covers indices 4 to 7, and its runs must
    // all carry the number 2.
    std::vector<std::string> in_round(first.begin() + static_cast<std::ptrdiff_t>(4 * round),
                                      first.begin() + static_cast<std::ptrdiff_t>(4 * round + 4));
    // The shuffled order within a round is free, so the entries are sorted before they are
    // compared; the expected list is written in that sorted order.
    std::sort(in_round.begin(), in_round.end());
    const std::string n = std::to_string(round + 1);
    EXPECT_EQ(in_round, (std::vector<std::string>{"glibc/a run " + n, "glibc/b run " + n,
                                                  "jemalloc/a run " + n, "jemalloc/b run " + n}))
        << "each round runs each heap on each workload once";
  }
  std::filesystem::remove_all(dir);
}

// Looks only for the library file in Debian's folders for the two x86 classes; either one is
// enough, and nothing is loaded.
bool jemalloc_installed() {
  return std::filesystem::exists("/usr/lib/x86_64-linux-gnu/libjemalloc.so.2") ||
         std::filesystem::exists("/usr/lib/i386-linux-gnu/libjemalloc.so.2");
}

// "Program a: /usr/bin/true (35664 bytes, SHA-256 c79b...)", as sha256sum sees the file that ran.
std::string program_line_value(const std::string& given) {
  // Resolves symbolic links, so where /bin is a link to /usr/bin, /bin/true becomes /usr/bin/true.
  // It throws if the file does not exist.
  const std::string path = std::filesystem::canonical(given).string();
  ProgramRun digest;
  digest.arguments = {path};
  const ProgramResult sum = run_program("/usr/bin/sha256sum", digest);
  EXPECT_EQ(sum.exit_status, 0) << sum.standard_error;
  // sha256sum prints the digest as 64 hexadecimal digits before the file name, so the first 64
  // characters are the digest alone.
  return path + " (" + std::to_string(std::filesystem::file_size(path)) + " bytes, SHA-256 " +
         sum.standard_output.substr(0, 64) + ")";
}

// Commands run no heapsweep: the block above the table names each workload's program, found as
// the runs found it, and a rebuild shows the same.
TEST(RealPrograms, AreNamedEachInTheContextInPlaceOfHeapsweep) {
  if (!shell_of_this_class()) {
    GTEST_SKIP() << "the system's programs are of the other ELF class than this build's witness";
  }
  const std::filesystem::path dir = fresh_case_folder("heapsweep-workload-programs-", "named");
  ProgramRun run;
  // One program is given by its path and one by its bare name, to cover both ways of finding it.
  run.arguments = {
      "--heaps",    "glibc", "--runs", "2",         "--no-explain", "--out", (dir / "out").string(),
      "--workload", "a",     "--",     "/bin/true", "--workload",   "b",     "--",
      "echo",       "hi"};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // The expected file for the bare name, which holds as long as the lookup on PATH ends at the
  // same file as /bin/echo.
  const std::string found_echo = std::filesystem::canonical("/bin/echo").string();
  // "echo" is looked up on PATH, as the runs look it up; /bin/true is taken as it stands.
  const std::string a = "\nProgram a:   " + program_line_value("/bin/true") + "\n";
  const std::string b = "\nProgram b:   " + program_line_value(found_echo) + "\n";
  // a ends with a newline and b begins with one. Dropping b's first character makes the two lines
  // directly adjoining, so the search also proves their order and that nothing stands between
  // them.
  EXPECT_NE(result.standard_output.find(a + b.substr(1)), std::string::npos)
      << result.standard_output;
  // The colon makes this precise: the program's own name and the test's folder both have a hyphen
  // after "heapsweep", so neither can match.
  EXPECT_EQ(result.standard_output.find("heapsweep:"), std::string::npos) << result.standard_output;
  const std::string summary = contents_of(dir / "out" / "summary.md");
  EXPECT_NE(summary.find("\n- **Program a:** `" + std::filesystem::canonical("/bin/true").string() +
                         "` ("),
            std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("**heapsweep:**"), std::string::npos) << summary;

  // Rebuilds from the saved results into a second folder; no workload is given this time, so the
  // program lines have to come from what was saved.
  ProgramRun from;
  from.arguments = {"--from", (dir / "out").string(), "--out", (dir / "again").string()};
  const ProgramResult again = run_program(HEAPSWEEP_COMPARE, from);
  ASSERT_EQ(again.exit_status, 0) << again.standard_error;
  EXPECT_NE(again.standard_output.find(a + b.substr(1)), std::string::npos)
      << again.standard_output;
  // Compared byte for byte, so the summary must not hold anything that changes with the folder it
  // is written to or the moment of the rebuild.
  EXPECT_EQ(contents_of(dir / "again" / "summary.md"), summary);
  std::filesystem::remove_all(dir);
}

// Debian's own programs, under glibc and jemalloc, as a user would compare them: each one's
// verdict line, its output kept as it printed it, exit status 0.
TEST(RealPrograms, AreComparedUnderTwoHeapsWithAVerdictEach) {
  if (!shell_of_this_class()) {
    GTEST_SKIP() << "the system's programs are of the other ELF class than this build's witness";
  }
  if (!jemalloc_installed()) {
    GTEST_SKIP() << "jemalloc is not installed";
  }
  const std::filesystem::path dir = fresh_case_folder("heapsweep-workload-real-", "real");
  {
    // The inner block closes the stream, and so writes out its buffer, before any program reads
    // the file.
    std::ofstream numbers(dir / "numbers.txt");
    for (int i = 0; i < 20000; ++i) {
      // A fixed scramble that needs no random source: 0, 7919, 15838, 3746 and so on. 20011 is
      // prime, so the 20000 values are all different and lie between 0 and 20010. The largest
      // product, 19999 * 7919 = 158372081, fits an int.
      numbers << (i * 7919) % 20011 << '\n';
    }
  }
  const std::string numbers = (dir / "numbers.txt").string();
  ProgramRun run;
  run.arguments = {"--heaps",    "glibc,jemalloc",
                   "--runs",     "4",
                   "--out",      (dir / "out").string(),
                   "--workload", "sort",
                   "--",         "sort",
                   "-n",         numbers,
                   "--workload", "gzip",
                   "--",         "gzip",
                   "-c",         numbers,
                   "--workload", "python",
                   "--",         "/usr/bin/python3",
                   "-c",         "print(len({i: str(i) for i in range(100000)}))"};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  for (const char* workload : {"sort", "gzip", "python"}) {
    // The newline in front ties the match to the start of a line, so a workload's name in the
    // middle of other text does not count.
    EXPECT_NE(result.standard_output.find(std::string("\n") + workload + ": jemalloc "),
              std::string::npos)
        << result.standard_output;
    for (int number = 1; number <= 4; ++number) {
      for (const char* heap : {"glibc", "jemalloc"}) {
        // Three workloads, four runs and two heaps make 24 output files, each named by heap and
        // run number.
        EXPECT_TRUE(
            std::filesystem::exists(dir / "out" / "outputs" / workload /
                                    (std::string(heap) + "-" + std::to_string(number) + ".out")));
      }
    }
  }
  // The dictionary has 100000 keys and print adds the newline; the whole file is compared, so a
  // single extra byte would fail.
  EXPECT_EQ(contents_of(dir / "out" / "outputs" / "python" / "jemalloc-2.out"), "100000\n");
  const std::string sorted = contents_of(dir / "out" / "outputs" / "sort" / "glibc-3.out");
  // 0, 1 and 2 are among the values generated above. The order depends on -n: sorted as text, 10
  // would come before 2.
  EXPECT_EQ(sorted.substr(0, 6), "0\n1\n2\n");
  // A gzip stream begins with the bytes 1f 8b. The second is not valid text on its own, so this
  // would catch an output that was escaped or converted on its way to the file.
  EXPECT_EQ(contents_of(dir / "out" / "outputs" / "gzip" / "jemalloc-1.out").substr(0, 2),
            "\x1f\x8b")
      << "gzip's bytes as it wrote them";
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "INCOMPLETE"));
  // Read back as it was written: the same verdicts, the outputs carried over folder by folder.
  ProgramRun from;
  from.arguments = {"--from", (dir / "out").string(), "--out", (dir / "again").string()};
  const ProgramResult again = run_program(HEAPSWEEP_COMPARE, from);
  ASSERT_EQ(again.exit_status, 0) << again.standard_error;
  EXPECT_EQ(contents_of(dir / "again" / "summary.md"), contents_of(dir / "out" / "summary.md"));
  // Checks the copy in the new folder, not the original, so the rebuild has to carry over the
  // outputs as well as the summary.
  EXPECT_EQ(contents_of(dir / "again" / "outputs" / "python" / "jemalloc-2.out"), "100000\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
