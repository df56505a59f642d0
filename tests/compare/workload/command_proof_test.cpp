// The heap proved in place for a user's command and every process it starts, on real Debian
// programs under real heaps: the traced run before the measured ones names each process that
// escaped the heap (a child that drops LD_PRELOAD, a static program, a program with a malloc of
// its own), and each measured run's records are checked. Every case leaves the folder of
// records empty.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "compare/workload/command_proof.h"
#include "compare/workload/program_kind.h"
#include "compare/workload/witness/witness_format.h"
#include "compare/workload/witness_records.h"
#include "tests/support/test_names.h"

namespace {

// The path is joined from adjacent literals at compile time. These strings are initialised in the
// order they stand here, so they must stay above the tables of cases that are built from them.
const std::string TCMALLOC = "/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/libtcmalloc_minimal.so.4";
const std::string JEMALLOC = "/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/libjemalloc.so.2";
const std::string WITNESS = HEAPSWEEP_WITNESS_LIBRARY;
const std::string OWN_MALLOC = HEAPSWEEP_OWN_MALLOC_PROGRAM;
const std::string OTHER_CLASS = HEAPSWEEP_OTHER_CLASS_PROGRAM;
const std::string ALLOCATES = HEAPSWEEP_ALLOCATES;
// The width of this build's pointers: 8 bytes make 64, 4 bytes make 32. OTHER_BITS is the opposite
// class, as the expected messages spell it.
constexpr int BITS = static_cast<int>(sizeof(void*) * 8);
const std::string OTHER_BITS = BITS == 64 ? "32" : "64";

// Debian's programs are of the machine's class: in a 32-bit build on a 64-bit system, neither
// the build's heaps nor its witness can be loaded into them, and the proof rightly says so.
std::string why_debian_programs_cannot_serve() {
  // One program, sort, stands for all of Debian's. An empty answer means that they can be used,
  // and callers take any other answer as the reason to skip.
  const int debian_bits = program_kind("/usr/bin/sort").bits;
  return debian_bits == BITS ? ""
                             : "Debian's programs here are " + std::to_string(debian_bits) +
                                   "-bit, into which this " + std::to_string(BITS) +
                                   "-bit build's heaps cannot be loaded";
}

// Looks at the program alone, not at its arguments, and at argv as the case writes it: a
// placeholder such as {own} starts with a brace and so does not count. argv must not be empty.
bool runs_a_debian_program(const std::vector<std::string>& argv) {
  return argv[0].rfind("/bin/", 0) == 0 || argv[0].rfind("/usr/", 0) == 0 ||
         argv[0].rfind("/sbin/", 0) == 0;
}

// Every name but glibc gets the tcmalloc library. The empty library of glibc stands for the C
// library's own malloc, with no heap to preload.
Heap heap_named(const std::string& name) {
  return name == "glibc" ? Heap{"glibc", ""} : Heap{name, TCMALLOC};
}

// One command with what both kinds of run must say about it. `escaped` and `programs` are compared
// with the traced run, `measured` with the check of the untraced run that follows; the two can
// differ, because the second knows just the processes that left a record.
struct CommandCase {
  const char* what;
  std::string heap;               // "glibc" or "tcmalloc"
  std::vector<std::string> argv;  // {own} is the program with a malloc of its own
  // Each line the traced run must give, its pids as "(pid N)"; none:
  // the heap served every process.
  std::vector<std::string> escaped;
  // The programs the trace must list, in order.
  std::vector<std::string> programs;
  // What a measured run's check must say, its pids as "(pid N)"; "": nothing.
  std::string measured;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.what;
}

// Lines are compared with each pid written as "(pid N)".
const std::string PID = "(pid N)";
// The expected lines hold the path with its symbolic links resolved, whereas the cases start the
// program as /sbin/ldconfig.
const std::string LDCONFIG = std::filesystem::canonical("/sbin/ldconfig").string();

// Makes lines from different runs comparable: "(pid 4312)" becomes "(pid N)". Each mark in the
// text is handled in turn, and the search goes on just past the start of the last one, so a
// replaced pid is not met again.
std::string without_pids(std::string text) {
  const std::string mark = "(pid ";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    std::size_t end = at + mark.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
      ++end;
    }
    // Replaces only one or more digits closed by a parenthesis; "(pid )" and "(pid 12x)" stay as
    // they are, so a malformed line still fails the comparison.
    if (end > at + mark.size() && end < text.size() && text[end] == ')') {
      text.replace(at + mark.size(), end - at - mark.size(), "N");
    }
  }
  return text;
}

// Fills the placeholders in a copy of the arguments, leaving the case itself unchanged. Each name
// is replaced once per argument, but different names may share one, as in
// LD_PRELOAD={jemalloc}:{witness} inside a shell command.
std::vector<std::string> expand(std::vector<std::string> argv) {
  for (std::string& argument : argv) {
    // The first pair is written with its type so that the list's element type can be deduced; the
    // others then need braces alone.
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"{own}", OWN_MALLOC},
                                      {"{other}", OTHER_CLASS},
                                      {"{allocates}", ALLOCATES},
                                      {"{jemalloc}", JEMALLOC},
                                      {"{tcmalloc}", TCMALLOC},
                                      {"{witness}", WITNESS}}) {
      const std::size_t at = argument.find(name);
      if (at != std::string::npos) {
        argument.replace(at, name.size(), value);
      }
    }
  }
  return argv;
}

// The files left anywhere in the comparison's folder of records.
int files_in(const std::filesystem::path& folder) {
  // Directories are walked but not counted, so an empty subfolder still gives 0. The tests that
  // want the folder wholly bare ask is_empty as well.
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files += entry.is_directory() ? 0 : 1;
  }
  return files;
}

// Builds the request that the traced and the measured run share. The proof must have been started
// already, since both the preload and the settings come from it.
RunRequest request_for(CommandProof& proof, const Heap& heap,
                       const std::vector<std::string>& argv) {
  RunRequest request;
  request.argv = argv;
  request.preload = command_preload(proof, heap);
  request.settings = command_settings(proof, heap);
  // What the program with a malloc of its own prints.
  request.settings.emplace_back("HEAPSWEEP_FAKE_REPORT=/etc/hostname");
  // A ceiling for commands that should end at once; the failing cases lower it to provoke a
  // timeout.
  request.timeout_seconds = 60;
  return request;
}

// Gives each case a proof of its own and checks afterwards that ending it removes the folder. The
// skips in SetUp come before the proof is started, so a case that cannot run here creates nothing.
class CommandProofCases : public testing::TestWithParam<CommandCase> {
 protected:
  void SetUp() override {
    if (GetParam().heap != "glibc" && !std::filesystem::exists(TCMALLOC)) {
      GTEST_SKIP() << "libtcmalloc-minimal4 is not installed";
    }
    const std::vector<std::string>& argv = GetParam().argv;
    // Searches inside each argument instead of comparing it whole, because the placeholder sits in
    // the middle of a shell command.
    if (std::any_of(
            argv.begin(), argv.end(),
            [](const std::string& a) { return a.find("{jemalloc}") != std::string::npos; }) &&
        !std::filesystem::exists(JEMALLOC)) {
      GTEST_SKIP() << "libjemalloc2 is not installed";
    }
    // An empty path means that the build has no program of the other class to offer.
    if (OTHER_CLASS.empty() && std::any_of(argv.begin(), argv.end(), [](const std::string& a) {
          return a.find("{other}") != std::string::npos;
        })) {
      GTEST_SKIP() << "the compiler makes no program of the other ELF class here";
    }
    if (runs_a_debian_program(argv) && !why_debian_programs_cannot_serve().empty()) {
      GTEST_SKIP() << why_debian_programs_cannot_serve();
    }
    proof_ = start_command_proof(HEAPSWEEP_WITNESS_LIBRARY);
    // A fatal failure here keeps the test's body from running on a proof that did not start.
    ASSERT_EQ(proof_.error, "");
  }
  void TearDown() override {
    // TearDown runs even after a skip in SetUp, when there may be no folder to end or to check.
    if (!proof_.folder.empty()) {
      // The path is copied first, so that the check below does not depend on what
      // end_command_proof leaves in proof_.
      const std::filesystem::path folder = proof_.folder;
      end_command_proof(proof_);
      EXPECT_FALSE(std::filesystem::exists(folder));
    }
  }

  CommandProof proof_;
};

// Takes one command through the whole sequence: the traced run first, then a measured run with the
// same request, then the check of that run's records. The folder is inspected after each stage,
// because a record left by one run would be read as belonging to the next.
TEST_P(CommandProofCases, NamesEachProcessThatEscapedTheHeap) {
  const CommandCase& c = GetParam();
  const Heap heap = heap_named(c.heap);
  const std::vector<std::string> argv = expand(c.argv);
  // One request for the traced run and the first measured run after it, as the comparison
  // makes them.
  const RunRequest request = request_for(proof_, heap, argv);
  const InPlace in_place = prove_in_place(proof_, heap, {"case", argv}, request);
  EXPECT_EQ(in_place.error, "");
  EXPECT_EQ(in_place.note, "");
  // Sizes are asserted before the loops index both lists, and a mismatch prints the lines that
  // were really given.
  ASSERT_EQ(in_place.escaped.size(), c.escaped.size()) << testing::PrintToString(in_place.escaped);
  for (std::size_t i = 0; i < c.escaped.size(); ++i) {
    EXPECT_EQ(without_pids(in_place.escaped[i]), c.escaped[i]);
  }
  ASSERT_EQ(in_place.processes.size(), c.programs.size());
  for (std::size_t i = 0; i < c.programs.size(); ++i) {
    EXPECT_EQ(in_place.processes[i].program, c.programs[i]);
    EXPECT_GT(in_place.processes[i].pid, 0);
  }
  // The heap's object is remembered only when nothing escaped: one escaped child is enough to
  // leave the heap without an entry.
  EXPECT_EQ(proof_.objects.contains(heap.name), c.escaped.empty());
  EXPECT_EQ(files_in(proof_.folder), 0);

  // The first measured run, untraced, with the same request, then its records' check.
  const RunOutcome outcome = run_program(request);
  ASSERT_TRUE(outcome.started) << outcome.start_error;
  const std::string problem = check_command_run(proof_, heap, outcome);
  EXPECT_EQ(without_pids(problem), c.measured);
  EXPECT_EQ(files_in(proof_.folder), 0);
  // Stricter than the count of files above: not even an empty subfolder may remain once the
  // measured run is checked.
  EXPECT_TRUE(std::filesystem::is_empty(proof_.folder));
  if (c.escaped.empty()) {
    // If the entry were missing, the subscript would add an empty string, whose file name matches
    // neither library, so the comparison would still fail.
    const std::string& object = proof_.objects[heap.name];
    EXPECT_EQ(std::filesystem::path(object).filename(),
              heap.library.empty() ? "libc.so.6" : "libtcmalloc_minimal.so.4");
  }
}

// The closing `; true` keeps the shell alive as the parent of what it started and makes its exit
// status 0. `programs` follows what is executed, not what is forked: in `echo x | sort` the shell
// runs echo itself, so only dash and sort are listed. Conversely, env replaces itself with sort in
// the same process, which gives two entries for one pid and makes sort "the command" when env was
// started directly.
const std::vector<CommandCase> COMMAND_CASES = {
    {"a program of this build's class", "tcmalloc", {"{allocates}"}, {}, {ALLOCATES}, ""},
    {"a plain program under glibc",
     "glibc",
     {"/usr/bin/sort", "/etc/passwd"},
     {},
     {"/usr/bin/sort"},
     ""},
    {"a plain program under tcmalloc",
     "tcmalloc",
     {"/usr/bin/sort", "/etc/passwd"},
     {},
     {"/usr/bin/sort"},
     ""},
    {"a shell's children keep the heap",
     "tcmalloc",
     {"/bin/sh", "-c", "sort /etc/passwd | sort -r; true"},
     {},
     {"/usr/bin/dash", "/usr/bin/sort", "/usr/bin/sort"},
     ""},
    {"a process that forks without exec inherits the heap",
     "tcmalloc",
     {"/bin/sh", "-c", "echo x | sort; true"},
     {},
     {"/usr/bin/dash", "/usr/bin/sort"},
     ""},
    // The measured run cannot see a process that never loaded the witness: the traced run is
    // what names it.
    {"a child that drops LD_PRELOAD",
     "tcmalloc",
     {"/bin/sh", "-c", "env -u LD_PRELOAD /usr/bin/sort /etc/passwd; true"},
     {"child /usr/bin/sort " + PID + " dropped LD_PRELOAD"},
     {"/usr/bin/dash", "/usr/bin/env", "/usr/bin/sort"},
     ""},
    {"a child that keeps the heap but drops the witness",
     "tcmalloc",
     {"/bin/sh", "-c", "LD_PRELOAD={tcmalloc} /usr/bin/sort /etc/passwd >/dev/null; true"},
     {"child /usr/bin/sort " + PID +
      " dropped the witness from LD_PRELOAD (LD_PRELOAD=" + TCMALLOC + ")"},
     {"/usr/bin/dash", "/usr/bin/sort"},
     ""},
    {"a child that swaps in another heap",
     "tcmalloc",
     {"/bin/sh", "-c",
      "LD_PRELOAD={jemalloc}:{witness} /usr/bin/sort /etc/passwd >/dev/null; true"},
     {"child /usr/bin/sort " + PID + " has its malloc from another object: " + JEMALLOC + ", not " +
      TCMALLOC},
     {"/usr/bin/dash", "/usr/bin/sort"},
     "child /usr/bin/sort " + PID + " has its malloc from another object: " + JEMALLOC + ", not " +
         TCMALLOC},
    {"the command itself drops LD_PRELOAD before its program",
     "glibc",
     {"/usr/bin/env", "-u", "LD_PRELOAD", "/usr/bin/sort", "/etc/passwd"},
     {"the command /usr/bin/sort " + PID + " dropped LD_PRELOAD"},
     {"/usr/bin/env", "/usr/bin/sort"},
     ""},
    {"a static child",
     "glibc",
     {"/bin/sh", "-c", "/sbin/ldconfig -p >/dev/null; true"},
     {"child " + LDCONFIG + " " + PID + " is a static program, which no preloaded library reaches"},
     {"/usr/bin/dash", LDCONFIG},
     ""},
    {"a static command",
     "tcmalloc",
     {"/sbin/ldconfig", "-p"},
     {"the command " + LDCONFIG + " " + PID +
      " is a static program, which no preloaded library reaches"},
     {LDCONFIG},
     "no process of the command loaded the heap: a static program, or one started without "
     "LD_PRELOAD?"},
    {"a child with a malloc of its own",
     "tcmalloc",
     {"/bin/sh", "-c", "{own} >/dev/null; true"},
     {"child " + OWN_MALLOC + " " + PID + " has a malloc of its own: " + OWN_MALLOC},
     {"/usr/bin/dash", OWN_MALLOC},
     "child " + OWN_MALLOC + " " + PID + " has a malloc of its own: " + OWN_MALLOC},
    {"a command with a malloc of its own",
     "glibc",
     {"{own}"},
     {"the command " + OWN_MALLOC + " " + PID + " has a malloc of its own: " + OWN_MALLOC},
     {OWN_MALLOC},
     "the command " + OWN_MALLOC + " " + PID + " has a malloc of its own: " + OWN_MALLOC},
    {"a program of another ELF class",
     "tcmalloc",
     {"{other}"},
     {"the command " + OTHER_CLASS + " " + PID + " is a program of another ELF class (" +
      OTHER_BITS + "-bit), into which the " + std::to_string(BITS) +
      "-bit heap and witness cannot be loaded"},
     {OTHER_CLASS},
     "no process of the command loaded the heap: a static program, or one started without "
     "LD_PRELOAD?"},
    {"a child of another ELF class",
     "tcmalloc",
     {"/bin/sh", "-c", "{other}; true"},
     {"child " + OTHER_CLASS + " " + PID + " is a program of another ELF class (" + OTHER_BITS +
      "-bit), into which the " + std::to_string(BITS) + "-bit heap and witness cannot be loaded"},
     {"/usr/bin/dash", OTHER_CLASS},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Hostile, CommandProofCases, testing::ValuesIn(COMMAND_CASES),
                         NameFromWhat());

// A script: the kernel names its interpreter, which is the program that counts.
TEST(CommandProof, NamesAScriptByItsInterpreter) {
  // The script's interpreter is /bin/sh, one of Debian's programs, so this test has the same limit
  // as the cases that name such a program directly.
  if (!why_debian_programs_cannot_serve().empty()) {
    GTEST_SKIP() << why_debian_programs_cannot_serve();
  }
  // The pid in the folder's name keeps test processes that run at the same time apart.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("heapsweep-script-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "sorts";
  // The stream is a temporary, so the file is closed at the end of this statement; Linux refuses
  // to execute a file that is still open for writing.
  std::ofstream(script) << "#!/bin/sh\nenv -u LD_PRELOAD sort /etc/passwd >/dev/null\ntrue\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  CommandProof proof = start_command_proof(HEAPSWEEP_WITNESS_LIBRARY);
  const Heap glibc{"glibc", ""};
  const InPlace in_place =
      prove_in_place(proof, glibc, {"sorts", {script}}, request_for(proof, glibc, {script}));
  // The three are dash, env and sort; `true` is built into the shell and adds none. env still has
  // the heap and drops LD_PRELOAD only for the sort it turns into, hence index 2 and a single
  // escape.
  ASSERT_EQ(in_place.processes.size(), 3U);
  EXPECT_EQ(in_place.processes[0].program, "/usr/bin/dash");
  EXPECT_TRUE(in_place.processes[0].heap_in_place);
  EXPECT_EQ(in_place.processes[2].why_not, "dropped LD_PRELOAD");
  EXPECT_EQ(in_place.escaped.size(), 1U);
  end_command_proof(proof);
  std::filesystem::remove_all(folder);
}

// Where ptrace is refused (a seccomp sandbox), the proof rests on the records alone and says
// so; it is no error. Run in a child of the test, which takes the filter for good.
TEST(CommandProof, FallsBackToTheRecordsWhereTracingIsRefused) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    // Loads the system call's number and compares it with ptrace. On a match the next instruction
    // runs and the call fails with EPERM; otherwise the jump skips that one instruction and the
    // call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ptrace, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs the kernel lets only a privileged process install a filter. Status 2
    // tells the parent that the sandbox could not be set up.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(2);
    }
    // Processes started from here inherit the filter across fork and exec, so the traced command
    // is refused ptrace as well.
    CommandProof proof = start_command_proof(HEAPSWEEP_WITNESS_LIBRARY);
    const Heap glibc{"glibc", ""};
    const std::vector<std::string> argv = {ALLOCATES};
    const InPlace in_place =
        prove_in_place(proof, glibc, {"sorts", argv}, request_for(proof, glibc, argv));
    // Assertions that fail in this child would not reach the parent's test result, so the findings
    // go back as text: the error, the note, the number of processes, the number of escapes, and
    // whether the folder is empty.
    std::string said = in_place.error + "\n" + in_place.note + "\n" +
                       std::to_string(in_place.processes.size()) + "\n" +
                       std::to_string(in_place.escaped.size()) + "\n" +
                       (files_in(proof.folder) == 0 ? "empty" : "left") + "\n";
    end_command_proof(proof);
    const bool wrote =
        write(pipe_ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    // _exit skips the cleanup of the test program that the fork copied, which belongs to the
    // parent alone.
    _exit(wrote ? 0 : 3);
  }
  // The read loop below ends when no write end is left open, the parent's own included.
  close(pipe_ends[1]);
  std::string said;
  char chunk[4096];
  for (ssize_t got = 0; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    said.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The leading newline is the empty error. After the note come one process, no escapes and an
  // empty folder.
  EXPECT_EQ(said,
            "\ntracing is not allowed here (ptrace(PTRACE_TRACEME): Operation "
            "not permitted), so only the processes of sorts that loaded the witness "
            "are known: a child that dropped LD_PRELOAD, or a static one, would go "
            "unseen\n1\n0\nempty\n");
}

// A traced run that fails says how, and still leaves no record behind.
struct FailedCase {
  // A command that cannot finish well, the time it is given, and the whole text of the error
  // expected from the traced run.
  const char* what;
  std::vector<std::string> argv;
  int timeout_seconds;
  std::string error;
};

void PrintTo(const FailedCase& c, std::ostream* os) {
  *os << c.what;
}

class FailedTracedRuns : public testing::TestWithParam<FailedCase> {};

TEST_P(FailedTracedRuns, SayHowAndLeaveTheFolderEmpty) {
  const FailedCase& c = GetParam();
  if (runs_a_debian_program(c.argv) && !why_debian_programs_cannot_serve().empty()) {
    GTEST_SKIP() << why_debian_programs_cannot_serve();
  }
  CommandProof proof = start_command_proof(HEAPSWEEP_WITNESS_LIBRARY);
  const Heap glibc{"glibc", ""};
  RunRequest request = request_for(proof, glibc, c.argv);
  // Set after request_for, which fills in 60 seconds for every request.
  request.timeout_seconds = c.timeout_seconds;
  const InPlace in_place = prove_in_place(proof, glibc, {"fails", c.argv}, request);
  EXPECT_EQ(in_place.error, c.error);
  // Holds however the run ended, including when the process was killed before it could finish.
  EXPECT_EQ(files_in(proof.folder), 0);
  end_command_proof(proof);
}

// The first error quotes what the command wrote to standard error. In the second, $$ is the
// shell's own pid, so the signal ends the command itself and not a child. The third sleeps for 30
// seconds against a limit of 1.
const std::vector<FailedCase> FAILED_CASES = {
    {"a command that exits with a status",
     {"/bin/sh", "-c", "echo the input is missing >&2; exit 3"},
     60,
     "the traced run exited with status 3: the input is missing"},
    {"a command killed by a signal",
     {"/bin/sh", "-c", "kill -SEGV $$"},
     60,
     "the traced run was ended by SIGSEGV (Segmentation fault)"},
    {"a command past its time",
     {"/bin/sleep", "30"},
     1,
     "the traced run timed out after 1 s (--timeout); its process group was ended"},
    {"a command that cannot start",
     {"/nonexistent/program"},
     60,
     "the traced run could not be started: execve: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Hostile, FailedTracedRuns, testing::ValuesIn(FAILED_CASES),
                         NameFromWhat());

// Files in the folder of records that the witness did not write whole are named, never taken
// for records or passed over.
struct PlantedCase {
  // A file put among the records before a run, and the exact complaint it must cause. The name
  // matters as much as the bytes: the records planted here are called by a pid, a dot and a
  // number, such as 2.0.
  const char* what;
  std::string name;
  std::string bytes;  // "" with `link`: a symbolic link
  bool link = false;
  std::string problem;
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
  *os << c.what;
}

class PlantedRecords : public testing::TestWithParam<PlantedCase> {};

// Builds the bytes of a complete record: seven fields from the magic to the end mark, each closed
// by a null byte. The cases then spoil it by cutting it, adding to it or filing it under another
// pid.
std::string whole_record(int pid, int parent, const std::string& program,
                         const std::string& object) {
  std::string bytes;
  for (const std::string& field :
       {std::string(HEAPSWEEP_WITNESS_MAGIC), std::to_string(pid), std::to_string(parent), program,
        object, std::string("slot"), std::string(HEAPSWEEP_WITNESS_END)}) {
    bytes += field;
    // Appended as a character, since adding the literal "\0" as a C string would add nothing.
    bytes.push_back('\0');
  }
  return bytes;
}

// Plants the file first and then runs a well-behaved program, so the check meets the planted file
// beside whatever the run itself recorded and must still single it out.
TEST_P(PlantedRecords, AreNamedAndTheFolderLeftEmpty) {
  const PlantedCase& c = GetParam();
  CommandProof proof = start_command_proof(HEAPSWEEP_WITNESS_LIBRARY);
  const Heap glibc{"glibc", ""};
  const RunRequest request = request_for(proof, glibc, {ALLOCATES});
  // The folder is taken from the run's own settings, so the file lands exactly where the witness
  // is told to write. The equals sign keeps a longer variable name from matching.
  const std::string named = std::string(HEAPSWEEP_WITNESS_DIR_VARIABLE) + "=";
  const auto setting =
      std::find_if(request.settings.begin(), request.settings.end(),
                   [&](const std::string& entry) { return entry.rfind(named, 0) == 0; });
  ASSERT_NE(setting, request.settings.end()) << "the run names no folder of records";
  const std::string folder = setting->substr(named.size());
  if (c.link) {
    std::filesystem::create_symlink("/etc/passwd", folder + "/" + c.name);
  } else {
    std::ofstream(folder + "/" + c.name, std::ios::binary) << c.bytes;
  }
  const RunOutcome outcome = run_program(request);
  const std::string problem = check_command_run(proof, glibc, outcome);
  EXPECT_EQ(problem, c.problem);
  // The check must clear away what it complains about too, the symbolic link included, or the file
  // would spoil the next run's check.
  EXPECT_TRUE(std::filesystem::is_empty(proof.folder));
  end_command_proof(proof);
}

const std::string CUT =
    " in the folder of the witness's records is not a record the witness wrote whole";

// In the second case the record itself is complete, but it says pid 3 under the name 2.0. The last
// one is complete and rightly named, so it is believed and judged by its content: its object is
// not the C library, and the complaint is about the heap instead of the file.
const std::vector<PlantedCase> PLANTED_CASES = {
    {"a record cut short", "1.0", whole_record(1, 1, "/bin/x", "/bin/x").substr(0, 30), false,
     "1.0" + CUT},
    {"a record under another pid's name", "2.0", whole_record(3, 1, "/bin/x", "/bin/x"), false,
     "2.0" + CUT},
    {"bytes after the last field", "4.0", whole_record(4, 1, "/bin/x", "/bin/x") + "more", false,
     "4.0" + CUT},
    {"a file of another name", "notes", "x", false, "notes" + CUT},
    {"a symbolic link", "5.0", "", true, "5.0" + CUT + " (a symbolic link, not a file)"},
    {"a whole record of a child served by another object", "6.0",
     whole_record(6, 1, "/usr/bin/foo", "/opt/other.so"), false,
     "child /usr/bin/foo (pid 6) has its malloc from another object: /opt/other.so, not the "
     "C library's libc.so.6"},
};

INSTANTIATE_TEST_SUITE_P(Hostile, PlantedRecords, testing::ValuesIn(PLANTED_CASES), NameFromWhat());

}  // namespace
