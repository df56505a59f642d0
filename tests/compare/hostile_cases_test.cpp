// heapsweep-compare against hostile programs, file systems, command lines and signals, run as a
// user runs it: each case with its exit status, a message it must print, and the files that
// must and must not exist afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// What a case needs in place before the companion starts.
enum class Setup {
  // Nothing beyond the files that SetUp puts into {dir}.
  NONE,
  // The case's {out} becomes small/out, so its expected files are listed with small/ in front.
  FULL_DISK,             // {out} on a full file system
  OUT_NOT_EMPTY,         // {out} holds runs.csv of the user's
  // Such a case passes no --out: the companion picks the name itself, and the folder lands in the
  // working folder, next to the taken one.
  DEFAULT_FOLDER_TAKEN,  // the clock frozen, and the default folder's name already taken
};

// One row of the tables below. Rows fill it by position, so a field added in the middle shifts the
// values behind it; fields with a default may be left off the end of a row, and the helpers below
// set the late ones by name.
struct HostileCase {
  const char* what;
  // The whole command line, with placeholders. The test adds no --out of its own, so a row or its
  // helper names {out} where it wants the results there.
  std::vector<std::string> arguments;
  // NAME=value entries, with placeholders. They follow what the setup put in and precede the
  // HEAPSWEEP_FAKE_ variables.
  std::vector<std::string> environment;
  int status;
  std::string message;
  // Paths are relative to {dir}, not to {out}, so a result file begins with out/.
  std::vector<std::string> present = {};  // files under {dir} that must exist afterwards
  std::vector<std::string> absent = {};   // and those that must not
  std::vector<FileText> contains = {};
  std::vector<FileText> lacks = {};
  Setup setup = Setup::NONE;
  // 0 sends nothing. Any other value also makes the test wait for the fake's child at the end and
  // check how it died.
  int signal = 0;  // sent while the second run is under way
  OutputTarget output = OutputTarget::CAPTURED;
  // May be a placeholder such as {libz}: it is expanded before the file is looked for.
  std::string needs = {};            // a file the case uses, skipped where it is missing
  bool preloads_into_shell = false;  // the test heap into a script, run by /bin/sh
};

// GoogleTest finds this by its name and argument type and prints the description for a parameter,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.what;
}

// Written by SetUp into each case's folder and compared after the run, so a companion that touches
// files it does not own fails whichever case is running.
const std::string PRECIOUS = "the user's own\n";
// What runs.csv holds before the run of the case with a filled out folder, and what it must still
// hold afterwards.
const std::string USERS_RUNS = "the user's runs\n";
// The default name for the second that FAKETIME sets in the test body, 2026-01-01 00:00:00 in UTC.
// The two must change together.
const std::string FROZEN_FOLDER = "heapsweep-compare-20260101-000000";

// The stream is a temporary, so the file is flushed and closed by the end of the statement and
// complete before the companion can read it. An existing file is replaced.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// "           1\r\n" up to `largest`, each line with the size column alone.
std::string size_lines_up_to(std::uint64_t largest) {
  std::string lines;
  // Sizes double from 1: for 4 the lines are 1, 2 and 4, and for 1024 there are eleven. A limit
  // between two powers stops at the lower one. `largest` must be below 2^63, since doubling 2^63
  // wraps to 0, which never exceeds the limit.
  for (std::uint64_t size = 1; size <= largest; size *= 2) {
    // Room to spare: a size of up to 12 digits takes 12 columns, two line-end bytes and the
    // closing zero, 15 bytes in all, and the longest 64-bit number, of 20 digits, takes 23.
    char line[32];
    // The cast matches %llu on platforms where std::uint64_t is unsigned long. Each line ends in
    // \r\n, as the reader expects; lf.txt breaks just this rule.
    std::snprintf(line, sizeof line, "%12llu\r\n", static_cast<unsigned long long>(size));
    lines += line;
  }
  return lines;
}

// An environment entry with the text that prints.sh is to print. The test expands it like the
// other entries, so a report must not contain a placeholder's text by chance, and as an
// environment value it cannot hold a zero byte.
std::string fake_output(const std::string& report) {
  return "HEAPSWEEP_FAKE_OUTPUT=" + report;
}

// Gives each case a folder of its own, filled before the test body and removed after it, also when
// the case fails or skips. The body may then move the out folder, mount a file system inside, or
// leave a child to wait for, and the fields below carry that from the setup to the checks and the
// cleanup.
class HostileCases : public testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-hostile-", GetParam().what);
    // Made before the copies below, as copy_file creates no folders. It also serves as the saved
    // report that is a folder.
    std::filesystem::create_directories(dir_ / "with space");
    write_file(dir_ / "precious.txt", PRECIOUS);
    write_file(dir_ / "notes.txt", "not a library\n");
    write_file(dir_ / "empty.txt", "");
    // Well-formed lines from 1 to 1024 and then nothing, so the only thing wrong is the early end.
    write_file(dir_ / "cut.txt", size_lines_up_to(1024));
    // 71680 spaces. The case that reads it expects a refusal for the size, not for the first bad
    // line.
    write_file(dir_ / "huge.txt", std::string(std::size_t{70} * 1024, ' '));
    // The first line ends in \r\n and the second, of the due size 2, in a bare \n, so the line
    // ending is the one thing to object to.
    write_file(dir_ / "lf.txt", size_lines_up_to(1) + "           2\n");
    for (const char* copy : {"libfake.so", "with space/libfake.so"}) {
      // Copies, so that the library can be named by a relative path and by one with a space.
      // copy_file throws if the target exists, which holds the test to a fresh folder.
      std::filesystem::copy_file(HEAPSWEEP_FAKE_HEAP, dir_ / copy);
    }
    out_ = dir_ / "out";
  }

  // The order matters: remove_all cannot remove a folder that is still a mount point, so the tmpfs
  // goes first.
  void TearDown() override {
    if (mounted_) {
      // MNT_DETACH takes the mount out of the tree at once even if some process still has a file
      // open there, where a plain unmount would fail as busy.
      umount2((dir_ / "small").c_str(), MNT_DETACH);
    }
    std::filesystem::remove_all(dir_);
  }

  // A 64 KiB tmpfs filled to the brim, where the test may mount one; else a file size limit
  // of 0 bytes, which fails every write even for root, who ignores a folder's permissions.
  void fill_disk(ProgramRun& run) {
    const std::filesystem::path small = dir_ / "small";
    // The mount needs an existing folder. It is made for both ways of filling, so {out} is
    // small/out whichever is taken.
    std::filesystem::create_directories(small);
    // Mounting needs a privilege that an ordinary user lacks, so failure here is an expected
    // answer, not an error. The result is kept for TearDown, which must unmount only what was
    // mounted.
    mounted_ = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted_) {
      std::ofstream filler(small / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      // The stream turns false once a write fails, which ends the loop with no block left for the
      // companion. The filler stays in place until the unmount.
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    } else {
      // This failure has another error text (file too large) than a full disk has, so the case's
      // message stops right after the colon, before the reason.
      run.file_size_bytes = 0;
    }
  }

  [[nodiscard]] std::string expand(std::string text) const {
    // Lets a case put a folder in front of the real search path, as in PATH={fakes}:{path}, and
    // still find the usual tools. getenv gives null for an unset PATH, from which no string may be
    // built, hence the fallback in the table.
    const char* path = std::getenv("PATH");
    // Built anew on each call, because {out} changes when the setup moves out_. In a 64-bit build
    // {other_libc} is /usr/lib32/libc.so.6 and {other_bits} is 32; in a 32-bit build they are the
    // x86_64 library and 64.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{out}", out_.string()},
        {"{dir}", dir_.string()},
        {"{fakes}", HEAPSWEEP_FAKES},
        {"{fixtures}", HEAPSWEEP_FIXTURES},
        {"{sanitized}", HEAPSWEEP_SANITIZED_PROGRAM},
        {"{libz}", "/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/libz.so.1"},
        // The C library of the other class than this build's: 32-bit for a 64-bit build.
        {"{other_libc}",
         sizeof(void*) == 8 ? "/usr/lib32/libc.so.6" : "/lib/x86_64-linux-gnu/libc.so.6"},
        {"{other_bits}", sizeof(void*) == 8 ? "32" : "64"},
        {"{path}", path != nullptr ? path : "/usr/bin:/bin"}};
    return expanded(std::move(text), names);
  }

  // Expands element by element and keeps the order, so an option stays in front of its value, and
  // a value that grows a space stays one argument.
  [[nodiscard]] std::vector<std::string> expand(const std::vector<std::string>& texts) const {
    // This local hides the free function of the same name, so the loop goes through expand() for
    // each text.
    std::vector<std::string> expanded;
    expanded.reserve(texts.size());
    for (const std::string& text : texts) {
      expanded.push_back(expand(text));
    }
    return expanded;
  }

  // Sends the case's signal once the fake's second run has told its child's pid through a
  // FIFO; the pid is kept to see that the child's group was ended.
  void signal_during_second_run(ProgramRun& run, int signal_number) {
    // Lies in the folder that the fakes are given as HEAPSWEEP_FAKE_STATE. It must exist before
    // the companion starts, so this method is called ahead of run_program.
    const std::filesystem::path fifo = dir_ / "running";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The fake's child outlives its parent; as a subreaper the test can wait for it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The callback runs after this method has returned, so the path and the signal number are
    // captured by copy; `this` stays valid for the whole test.
    run.while_running = [this, fifo, signal_number](int companion) {
      std::ifstream running(fifo);  // blocks until the fake opens it
      // Reading the pid first is what fixes the moment of the signal: the second run has begun and
      // the first is complete, so the message can count on exactly 1 completed run.
      running >> left_child_;
      kill(companion, signal_number);
    };
  }

  // The root of all the case's files, the companion's working folder, and what TearDown removes.
  std::filesystem::path dir_;
  // {out}: dir_/out, or small/out once the FULL_DISK setup has moved it.
  std::filesystem::path out_;
  // True only after fill_disk has mounted its tmpfs.
  bool mounted_ = false;
  // Filled in by the callback while the companion runs and read after it has ended; stays 0 in
  // cases without a signal.
  pid_t left_child_ = 0;
};

// Skips come first, then the setup, and only then the expansion of arguments, environment and
// message, since the setup may move out_ and an earlier expansion would name the old folder. After
// the run come the case's own expectations, then the checks that hold for all cases, and last the
// fate of the signalled child.
TEST_P(HostileCases, EndWithTheirStatusMessageAndFiles) {
  const HostileCase& c = GetParam();
  if (!c.needs.empty() && !std::filesystem::exists(expand(c.needs))) {
    GTEST_SKIP() << "no " << expand(c.needs) << " here";
  }
  if (c.preloads_into_shell && !shell_of_this_class()) {
    GTEST_SKIP() << "the test heap of this build's class cannot be preloaded into /bin/sh";
  }
  ProgramRun run;
  // A relative library path such as libfake.so is looked up from here, and a default out folder is
  // made here, so TearDown removes it too.
  run.working_folder = dir_.string();
  run.output = c.output;
  switch (c.setup) {
    case Setup::NONE:
      break;
    case Setup::FULL_DISK:
      fill_disk(run);
      // Set after fill_disk, so the first file the companion writes below it meets the full file
      // system or the size limit.
      out_ = dir_ / "small" / "out";
      break;
    case Setup::OUT_NOT_EMPTY:
      std::filesystem::create_directories(out_);
      // A single file is enough to make the folder non-empty. It bears the name of a result, so an
      // overwrite would show.
      write_file(out_ / "runs.csv", USERS_RUNS);
      break;
    case Setup::DEFAULT_FOLDER_TAKEN:
      if (SANITIZED) {
        GTEST_SKIP() << "the clock is frozen with libfaketime, which a sanitized program "
                        "cannot preload";
      }
      if (std::string(HEAPSWEEP_FAKETIME_LIBRARY).empty()) {
        GTEST_SKIP() << "the clock is frozen with libfaketime: " HEAPSWEEP_NO_FAKETIME_BECAUSE;
      }
      // Takes the name the companion will form, so it must go on to the one ending in -2. The file
      // inside shows afterwards that the old folder was left alone.
      std::filesystem::create_directories(dir_ / FROZEN_FOLDER);
      write_file(dir_ / FROZEN_FOLDER / "old.txt", PRECIOUS);
      // With @, libfaketime starts the clock at this moment and lets it run on, so the name
      // matches as long as it is formed within the first second. The monotonic clock stays real,
      // and TZ=UTC makes local time and UTC agree, so the name ends in 000000 by either. The
      // assignment loses nothing, as no entry has been added yet.
      run.environment = {"LD_PRELOAD=" HEAPSWEEP_FAKETIME_LIBRARY, "FAKETIME=@2026-01-01 00:00:00",
                         "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=UTC"};
      break;
  }
  if (c.signal != 0) {
    // Must come before run_program, which takes the callback as part of `run`.
    signal_during_second_run(run, c.signal);
  }
  run.arguments = expand(c.arguments);
  const std::vector<std::string> environment = expand(c.environment);
  run.environment.insert(run.environment.end(), environment.begin(), environment.end());
  // Added for all cases, whether or not their fake reads them. out_ is taken here after the setup,
  // so a full-disk case hands over small/out.
  run.environment.insert(
      run.environment.end(),
      {"HEAPSWEEP_FAKE_STATE=" + dir_.string(), "HEAPSWEEP_FAKE_OUT=" + out_.string(),
       "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"});

  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  // Only the message names placeholders: the files and texts are as they stand.
  expect_end(result, {c.status, {expand(c.message)}, c.present, c.absent, c.contains, c.lacks},
             dir_, [](const std::string& text) { return text; });
  // The case whose report holds escape sequences expects them spelled out as \x1b in the message;
  // this check makes sure that the raw byte is not printed as well, in that case or another.
  EXPECT_EQ(result.standard_error.find('\x1b'), std::string::npos)
      << "no raw escape sequence reaches stderr";
  EXPECT_EQ(contents_of(dir_ / "precious.txt"), PRECIOUS) << "a file of the user's is kept";
  // The walk covers the whole case folder, so a temporary outside {out} is found too. It does not
  // follow symlinks to folders, so a planted link cannot lead it elsewhere.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
        << entry.path() << ": no temporary is left behind";
  }
  if (c.signal != 0) {
    int status = 0;
    // The child's own parent has gone, so it has passed to this process and can be waited for. The
    // wait blocks until it is dead. Had no pid been read, left_child_ would be 0, which waitpid
    // never returns here, so the check would fail.
    ASSERT_EQ(waitpid(left_child_, &status, 0), left_child_);
    // A child that ended by itself is not enough: it must have died of SIGKILL, which shows that
    // the companion ended the group and not just the fake.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the running program's group is ended";
  }
}

// Ends with --program and no value on purpose: with_fake must add the program right behind it.
const std::vector<std::string> FAKE = {"--heaps", "glibc", "--runs",   "1",
                                       "--out",   "{out}", "--program"};

// The extra options come last, and a repeated option takes its last value: the warm-up case adds
// --runs 2 behind the --runs 1 of FAKE and gets two counted runs.
std::vector<std::string> with_fake(const std::string& fake, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = FAKE;
  // An empty name gives {fakes}/, the folder itself, which the case of a directory as program
  // relies on.
  arguments.push_back("{fakes}/" + fake);
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::vector<std::string> with_heap(const std::string& heap, const std::string& program) {
  // The heap's name is the part before the '=': mine=libfake.so gives --heaps mine and --heap
  // mine=libfake.so. The custom heap is thus both defined and the only one chosen.
  return {"--heaps",   heap.substr(0, heap.find('=')),
          "--heap",    heap,
          "--runs",    "1",
          "--out",     "{out}",
          "--program", program};
}

// A case whose report the reader must refuse: the comparison stops with the run's report kept
// and no tables.
HostileCase damaged(const char* what, const std::string& report, const std::string& message) {
  // The status is 1, not 2, because the fault shows only once the program has run. The report is
  // written before it is judged, so the user can look at what was refused. Callers pass the
  // message without its "glibc run 1: " prefix.
  return {what,
          with_fake("prints.sh"),
          {fake_output(report)},
          1,
          "glibc run 1: " + message,
          {"out/reports/glibc-1.txt"},
          {"out/runs.csv", "out/summary.csv"}};
}

// A command line refused before any run, and before the folder is made.
HostileCase usage_error(const char* what, std::vector<std::string> arguments,
                        const std::string& message) {
  // The case's own --out, if any, comes last and wins.
  arguments.insert(arguments.begin(), {"--out", "{out}"});
  // That out is absent shows that the refusal came before the folder was made. This proves
  // something only because --out names that very folder.
  return {what, std::move(arguments), {}, 2, message, {}, {"out"}};
}

// Two runs are asked for and the fake blocks in the second, so exactly one is complete when the
// signal comes. Its tables are written and marked INCOMPLETE, but no chart is drawn. The status is
// 128 plus the signal's number: 130 for SIGINT (2) and 143 for SIGTERM (15).
HostileCase interrupted(const char* what, int signal_number, int status, const char* name) {
  HostileCase c{what,
                {"--heaps", "glibc", "--runs", "2", "--out", "{out}", "--program",
                 "{fakes}/blocks_second_run.sh"},
                {},
                status,
                std::string("interrupted by ") + name + ": the results of the 1 completed runs",
                {"out/runs.csv", "out/summary.csv", "out/INCOMPLETE", "out/reports/glibc-1.txt"},
                {"out/throughput.svg"},
                {{"out/INCOMPLETE", std::string("interrupted by ") + name + " after 1 of 2 runs"},
                 {"out/runs.csv", "glibc,1,2147483648,"}}};
  // Set by name, since lacks and setup stand between the last value above and this field.
  c.signal = signal_number;
  return c;
}

// Takes a copy and returns it changed, as do the three helpers below, so a row need not spell out
// the defaults before the field, and the calls can be nested.
HostileCase with_setup(HostileCase c, Setup setup) {
  c.setup = setup;
  return c;
}

// For rows whose heap is preloaded into a script: the case is skipped where /bin/sh is of another
// class than the heap, as the loader could not load it there.
HostileCase into_shell(HostileCase c) {
  c.preloads_into_shell = true;
  return c;
}

// The case is skipped, not failed, on a machine without the file.
HostileCase needing(HostileCase c, std::string file) {
  c.needs = std::move(file);
  return c;
}

// The two special targets end differently: with standard output closed the comparison still
// succeeds, while a full device is a failed write and gives status 1.
HostileCase with_output(HostileCase c, OutputTarget output) {
  c.output = output;
  return c;
}

// The start of the runs.csv row for the sweep's last size, 2^31 bytes or 2 GiB. Finding it shows
// that the report was read to its end.
const std::string FULL_REPORT_RUNS = "glibc,1,2147483648,";

INSTANTIATE_TEST_SUITE_P(
    Programs, HostileCases,
    testing::Values(
        HostileCase{"hangs",
                    with_fake("hangs.sh", {"--timeout", "1"}),
                    {},
                    1,
                    "glibc run 1: heapsweep timed out after 1 s (--timeout); its process group "
                    "was ended"},
        HostileCase{"writes to standard error without end",
                    with_fake("floods_errors.sh", {"--timeout", "1"}),
                    {},
                    1,
                    "glibc run 1: heapsweep timed out after 1 s"},
        HostileCase{"prints without end",
                    with_fake("endless.sh"),
                    {},
                    1,
                    "glibc run 1: heapsweep printed more than a report's worth of output",
                    {"out/reports/glibc-1.txt"},
                    {"out/runs.csv"}},
        HostileCase{"leaves a child holding the pipe",
                    with_fake("leaves_child.sh", {"--timeout", "20"}),
                    {},
                    0,
                    "results in {out}",
                    {"out/runs.csv", "out/throughput.svg"},
                    {},
                    {{"out/runs.csv", FULL_REPORT_RUNS}}},
        damaged("empty report", "", "the report is empty"),
        damaged("report ends early", size_lines_up_to(1),
                "the report ends after the line of 1, before the one of 2147483648 or a "
                "refusal"),
        damaged("same size three times", "           1\r\n           1\r\n           1\r\n",
                "size 1 where 2 is due: \"           1\""),
        damaged("size 0", "           0\r\n", "size 0 where 1 is due"),
        damaged("size 3", size_lines_up_to(2) + "           3\r\n", "size 3 where 4 is due"),
        damaged("size of ten digits", "  9999999999\r\n", "size 9999999999 where 1 is due"),
        damaged("throughput not the arithmetic's",
                size_lines_up_to(524288) + "     1048576      1.00 CLOCKS        7 MB/sec\r\n",
                "the throughput does not follow from the size and the time: \"     1048576      "
                "1.00 CLOCKS        7 MB/sec\""),
        damaged("garbage line", "           1\r\n" + std::string(10000, 'x') + "\r\n",
                "not a report line: \"" + std::string(60, 'x') + "...\" (10000 bytes)"),
        damaged("terminal escape sequence", "\x1b]0;pwned\x07\x1b[2J\r\n",
                "not a report line: \"\\x1b]0;pwned\\x07\\x1b[2J\""),
        HostileCase{"cannot be executed: a directory",
                    with_fake("", {}),
                    {},
                    2,
                    "is not a regular file",
                    {},
                    {"out"}},
        HostileCase{"cannot be executed: a script without its interpreter line",
                    with_fake("no_interpreter.sh"),
                    {},
                    2,
                    "is neither an ELF executable nor a script starting with #!",
                    {},
                    {"out"}},
        HostileCase{
            "program name looked up in PATH, as it runs",
            {"--heaps", "glibc", "--runs", "1", "--out", "{out}", "--program", "full_report.sh"},
            {"PATH={fakes}:{path}"},
            0,
            "results in {out}",
            {"out/runs.csv"}}),
    NameFromWhat());

// What can be read from the files themselves, such as a wrong class, a missing malloc or a
// sanitized program, is refused with status 2 before the folder exists. A loader that ignores the
// preload shows only in a run, so that case ends with 1 and without runs.csv.
INSTANTIATE_TEST_SUITE_P(
    Heaps, HostileCases,
    testing::Values(
        into_shell(HostileCase{"relative library path",
                               with_heap("mine=libfake.so", "{fakes}/full_report.sh"),
                               {},
                               0,
                               "mine run 1: heapsweep said: fake heap loaded",
                               {"out/runs.csv", "out/reports/mine-1.txt"}}),
        HostileCase{"library path with a space",
                    with_heap("mine={dir}/with space/libfake.so", "{fakes}/full_report.sh"),
                    {},
                    2,
                    "mine: {dir}/with space/libfake.so has a space or ':' in its path",
                    {},
                    {"out"}},
        HostileCase{"text file as library",
                    with_heap("mine={dir}/notes.txt", "{fakes}/full_report.sh"),
                    {},
                    2,
                    "mine: {dir}/notes.txt is not an ELF file",
                    {},
                    {"out"}},
        into_shell(needing(HostileCase{"library that is not a heap",
                                       with_heap("z={libz}", "{fakes}/full_report.sh"),
                                       {},
                                       2,
                                       "z: {libz} defines no malloc, so it cannot be a heap",
                                       {},
                                       {"out"}},
                           "{libz}")),
        into_shell(needing(HostileCase{"library of the other class",
                                       with_heap("other={other_libc}", "{fakes}/full_report.sh"),
                                       {},
                                       2,
                                       "other: {other_libc} is a {other_bits}-bit library",
                                       {},
                                       {"out"}},
                           "{other_libc}")),
        into_shell(HostileCase{
            "loader ignores the preload",
            with_heap("mine={dir}/libfake.so", "{fakes}/loader_ignores.sh"),
            {},
            1,
            "mine run 1: the loader did not preload {dir}/libfake.so, so the run measured "
            "another heap",
            {},
            {"out/runs.csv"}}),
        HostileCase{"sanitized program under another heap",
                    with_heap("mine={dir}/libfake.so", "{sanitized}"),
                    {},
                    2,
                    "mine: {sanitized} is built with AddressSanitizer, whose heap no preloaded "
                    "library replaces",
                    {},
                    {"out"}},
        usage_error("heap named twice", {"--heaps", "glibc,glibc"}, "--heaps names glibc twice"),
        usage_error("custom heap named twice",
                    {"--heap", "a={dir}/libfake.so", "--heap", "a={dir}/libfake.so"},
                    "--heap names a twice"),
        usage_error("heap name of 250 characters", {"--heaps", std::string(250, 'a')},
                    "is longer than 64 characters")),
    NameFromWhat());

// With --runs 2 and --warmup 1 there are three runs, hence [1/3], but only glibc-1 and glibc-2
// count and no glibc-3 may appear. With standard output closed, the next file opened can get its
// descriptor number, so runs.csv is searched for the summary table's heading, which must not have
// landed there.
INSTANTIATE_TEST_SUITE_P(
    FilesAndOptions, HostileCases,
    testing::Values(
        with_setup(HostileCase{"full file system",
                               with_fake("full_report.sh"),
                               {},
                               1,
                               "cannot write {out}/reports/glibc-1.txt: ",
                               {},
                               {"small/out/reports/glibc-1.txt", "small/out/runs.csv"}},
                   Setup::FULL_DISK),
        with_setup(HostileCase{"out folder not empty",
                               with_fake("full_report.sh"),
                               {},
                               2,
                               "--out {out} exists and is not empty",
                               {},
                               {"out/reports"},
                               {{"out/runs.csv", USERS_RUNS}}},
                   Setup::OUT_NOT_EMPTY),
        HostileCase{"symlink planted where a result goes",
                    with_fake("plants_symlink.sh"),
                    {},
                    1,
                    "cannot write {out}/runs.csv: File exists"},
        with_setup(HostileCase{"default folder taken in the same second",
                               {"--heaps", "glibc", "--runs", "1", "--program",
                                "{fakes}/full_report.sh"},
                               {},
                               0,
                               "results in " + FROZEN_FOLDER + "-2",
                               {FROZEN_FOLDER + "-2/runs.csv", FROZEN_FOLDER + "/old.txt"},
                               {FROZEN_FOLDER + "/runs.csv"}},
                   Setup::DEFAULT_FOLDER_TAKEN),
        with_output(HostileCase{"standard output closed",
                                with_fake("full_report.sh"),
                                {},
                                0,
                                "results in {out}",
                                {"out/runs.csv"},
                                {},
                                {},
                                {{"out/runs.csv", "ticks median"}}},
                    OutputTarget::CLOSED),
        with_output(HostileCase{"standard output full",
                                with_fake("full_report.sh"),
                                {},
                                1,
                                "cannot write the summary table to standard output: No space "
                                "left on device",
                                {"out/runs.csv"}},
                    OutputTarget::FULL_DEVICE),
        usage_error("empty out folder name", {"--out", ""}, "--out needs a folder name"),
        usage_error("unknown option without a value", {"--bogus"}, "unknown option \"--bogus\""),
        usage_error("help with a value", {"--help=1"}, "--help takes no value"),
        usage_error("seed not a number", {"--seed", "x1"},
                    "--seed takes a whole number from 0 to 18446744073709551615, not \"x1\""),
        usage_error("negative warm-up", {"--warmup", "-1"},
                    "--warmup takes a whole number from 0 to 100, not \"-1\""),
        HostileCase{"warm-up runs kept out of the figures",
                    with_fake("full_report.sh", {"--runs", "2", "--warmup", "1", "--seed", "7"}),
                    {},
                    0,
                    "[1/3] glibc warm-up 1 of 1",
                    {"out/reports/glibc-warmup-1.txt", "out/reports/glibc-2.txt"},
                    {"out/reports/glibc-3.txt"},
                    {{"", "runs in rounds, the heaps shuffled in each with --seed 7"},
                     {"out/summary.csv", "glibc,2147483648,2,2,0,"},
                     {"out/processes.csv",
                      "heap,run,wall_seconds,user_seconds,system_seconds,peak_rss_kib,minor_faults,"
                      "major_faults,voluntary_switches,involuntary_switches\nglibc,1,"},
                     {"out/processes.csv", "\nglibc,2,"}},
                    {{"out/processes.csv", "\nglibc,3,"}}},
        usage_error("timeout of zero", {"--timeout", "0"},
                    "--timeout takes whole seconds from 1 to 86400, not \"0\""),
        interrupted("interrupted by Ctrl-C", SIGINT, 130, "SIGINT"),
        interrupted("terminated", SIGTERM, 143, "SIGTERM")),
    NameFromWhat());

// The users' own heap settings, which no run may inherit.
const std::vector<std::string> USERS_HEAP_SETTINGS = {
    "GLIBC_TUNABLES=glibc.malloc.tcache_count=users", "MALLOC_ARENA_MAX=7", "MALLOC_CONF=users",
    "MIMALLOC_VERBOSE=users", "TCMALLOC_RELEASE_RATE=7"};

// Saved reports only, and a program that does not exist: nothing may be run.
std::vector<std::string> saved_only(std::vector<std::string> reports) {
  // The missing program makes the point of these cases: an attempt to run it would fail. Each
  // report gets its own --report, and a name given twice becomes two runs of one source, as with
  // win-1.txt and win-2.txt.
  std::vector<std::string> arguments = {"--out", "{out}", "--program", "/nonexistent/heapsweep"};
  for (std::string& report : reports) {
    arguments.insert(arguments.end(), {"--report", std::move(report)});
  }
  return arguments;
}

// A saved report the reader must refuse: exit 2 naming the file, and no folder made.
HostileCase bad_saved_report(const char* what, const std::string& file,
                             const std::string& message) {
  // A good report of the same source goes first, so the missing folder shows that all the reports
  // are checked before anything is written, not one by one along the way.
  return {
      what,   saved_only({"win={fixtures}/windows_report.txt", "win=" + file}), {}, 2, message, {},
      {"out"}};
}

// The two --variant options of one name add up to one heap with both settings, and a value may
// itself hold ':' and '='. The users' settings must be missing from the dumped environment, by the
// text "users" or by variable name. Saved reports have no known cost, so their rows in
// processes.csv keep the source and run and leave the other eight columns empty.
INSTANTIATE_TEST_SUITE_P(
    VariantsAndSavedReports, HostileCases,
    testing::Values(
        HostileCase{
            "variant runs with its settings and none of the users",
            {"--heaps", "huge", "--variant",
             "huge=glibc:GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096",
             "--variant", "huge=glibc:MALLOC_CONF=thp:always,metadata_thp:auto", "--runs", "1",
             "--out", "{out}", "--program", "{fakes}/dumps_environment.sh"},
            USERS_HEAP_SETTINGS,
            0,
            "note: GLIBC_TUNABLES is left out of every run's environment: give a heap's "
            "settings with --variant",
            {"out/reports/huge-1.txt", "out/runs.csv", "environment-1"},
            {"environment-2", "out/reports/glibc-1.txt"},
            {{"environment-1",
              "\nGLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096\n"},
             {"environment-1", "\nMALLOC_CONF=thp:always,metadata_thp:auto\n"},
             {"", "note: MALLOC_ARENA_MAX is left out"},
             {"", "note: MALLOC_CONF is left out"},
             {"", "note: MIMALLOC_VERBOSE is left out"},
             {"", "note: TCMALLOC_RELEASE_RATE is left out"},
             {"out/runs.csv", "\nhuge,1,2147483648,"},
             {"out/summary.md",
              "a variant of glibc with `GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc."
              "mmap_threshold=4096` with `MALLOC_CONF=thp:always,metadata_thp:auto`"},
             {"out/results.json", "\"variant_of\": \"glibc\""},
             {"out/results.json",
              "\"GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096\""}},
            {{"environment-1", "users"}, {"environment-1", "MALLOC_ARENA_MAX"}}},
        HostileCase{"plain heap runs without the users settings",
                    with_fake("dumps_environment.sh"),
                    USERS_HEAP_SETTINGS,
                    0,
                    "note: MALLOC_CONF is left out of every run's environment",
                    {"environment-1"},
                    {},
                    {},
                    {{"environment-1", "GLIBC_TUNABLES"},
                     {"environment-1", "MALLOC_"},
                     {"environment-1", "TCMALLOC_"}}},
        usage_error("variant setting LD_PRELOAD",
                    {"--variant", "x=glibc:LD_PRELOAD={dir}/libfake.so"},
                    "--variant cannot set LD_PRELOAD: the loader's variables decide which heap "
                    "runs"),
        usage_error("variant setting a variable twice",
                    {"--variant", "x=glibc:MALLOC_ARENA_MAX=1", "--variant",
                     "x=glibc:MALLOC_ARENA_MAX=2"},
                    "--variant x sets MALLOC_ARENA_MAX twice"),
        usage_error("variant of an unknown heap", {"--variant", "x=hoard:A=1"},
                    "x: unknown heap \"hoard\" to vary"),
        HostileCase{
            "saved reports only: nothing run, cost unknown",
            saved_only({"win={fixtures}/windows_report.txt", "win={fixtures}/windows_report.txt",
                        "lin={fixtures}/full_report.txt"}),
            {},
            0,
            "results in {out}",
            {"out/reports/win-1.txt", "out/reports/win-2.txt", "out/reports/lin-1.txt",
             "out/runs.csv", "out/summary.csv"},
            {"out/reports/win-3.txt"},
            {{"out/processes.csv", "\nwin,1,,,,,,,,\nwin,2,,,,,,,,\nlin,1,,,,,,,,\n"},
             {"out/results.json", "\"resources\": null"},
             {"out/summary.md",
              "**Source win:** reports saved elsewhere, machine and cost unknown: `"},
             {"out/reports/win-2.txt", "           1\r\n"}},
            {{"", "runs in rounds"},
             {"", "left out of every run"},
             {"out/results.json", "\"peak_rss_kib\""},
             {"out/summary.md", "wall s"}}},
        bad_saved_report("saved report missing", "{dir}/absent.txt",
                         "cannot read {dir}/absent.txt: No such file or directory"),
        bad_saved_report("saved report empty", "{dir}/empty.txt",
                         "{dir}/empty.txt: the report is empty"),
        bad_saved_report("saved report cut short", "{dir}/cut.txt",
                         "{dir}/cut.txt: the report ends after the line of 1024"),
        bad_saved_report("saved report too large", "{dir}/huge.txt",
                         "{dir}/huge.txt: not a report: more than heapsweep ever prints"),
        bad_saved_report("saved report with a bare line feed", "{dir}/lf.txt", "{dir}/lf.txt: "),
        bad_saved_report("saved report a folder", "{dir}/with space", "{dir}/with space"),
        HostileCase{"saved source named like a heap",
                    {"--heaps", "glibc", "--report", "glibc={fixtures}/windows_report.txt", "--out",
                     "{out}", "--program", "{fakes}/full_report.sh"},
                    {},
                    2,
                    "heap \"glibc\" is named twice",
                    {},
                    {"out"}}),
    NameFromWhat());

}  // namespace
