// The launcher a command's measured runs go through, with real programs: its record read back
// without trust, a command's peak memory its own and its children's (not that of the process
// that started it), the command's end and output as a straight run gives them, a run without a
// whole record failed, the command proof below the launcher, and heapsweep-compare's figures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/heaps.h"
#include "compare/run/launcher/launcher_record.h"
#include "compare/run/runner.h"
#include "compare/workload/command_proof.h"
#include "compare/workload/program_kind.h"
#include "tests/support/program_run.h"

namespace {

const std::string LAUNCHER = HEAPSWEEP_LAUNCHER;
const std::string TOUCHES = HEAPSWEEP_TOUCHES_MEMORY;
constexpr std::int64_t MIB_IN_KIB = 1024;
constexpr int BITS = static_cast<int>(sizeof(void*) * 8);

// In a 32-bit build on a 64-bit system the witness cannot be loaded into Debian's programs, so
// a comparison rightly makes no runs of them; the fixture is of this build's class.
bool debian_programs_can_be_proved() {
  return program_kind("/bin/sh").bits == BITS;
}

struct RecordCase {
  const char* what;
  std::string bytes;
  bool taken;
};

TEST(LauncherRecord, TakesOnlyAWholeRecordOfItsFormat) {
  const std::string magic = "heapsweep-launcher-1 ";
  const std::vector<RecordCase> cases = {
      {"a run", magic + "ran 1500 250 65536 17 2 3 4 123456789 768 end\n", true},
      {"a command that could not be started", magic + "not-started 2 end\n", true},
      {"nothing", "", false},
      {"no end of line", magic + "not-started 2 end", false},
      {"cut short", magic + "ran 1500 250 65536", false},
      {"no last field", magic + "ran 1500 250 65536 17 2 3 4 123456789 768\n", false},
      {"a field too many", magic + "ran 1500 250 65536 17 2 3 4 5 123456789 768 end\n", false},
      {"a negative count", magic + "ran 1500 250 -5 17 2 3 4 123456789 768 end\n", false},
      {"a signed count", magic + "ran 1500 250 +5 17 2 3 4 123456789 768 end\n", false},
      {"a letter in a number", magic + "ran 1500 250 12a 17 2 3 4 123456789 768 end\n", false},
      {"a count past 64 bits",
       magic + "ran 1500 250 99999999999999999999 17 2 3 4 123456789 768 end\n", false},
      {"a status word past 16 bits", magic + "ran 1 1 1 1 1 1 1 1 65536 end\n", false},
      {"errno 0", magic + "not-started 0 end\n", false},
      {"two records", magic + "not-started 2 end\n" + magic + "not-started 2 end\n", false},
      {"another format", "heapsweep-launcher-2 not-started 2 end\n", false},
      {"another kind", magic + "finished 2 end\n", false},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_launcher_record(c.bytes).has_value(), c.taken);
  }
  const LauncherRecord ran = *parse_launcher_record(cases[0].bytes);
  EXPECT_TRUE(ran.started);
  EXPECT_DOUBLE_EQ(ran.usage.user_seconds, 0.0015);
  EXPECT_DOUBLE_EQ(ran.usage.system_seconds, 0.00025);
  EXPECT_EQ(ran.usage.peak_resident_kib, 65536);
  EXPECT_EQ(ran.usage.minor_faults, 17);
  EXPECT_EQ(ran.usage.major_faults, 2);
  EXPECT_EQ(ran.usage.voluntary_switches, 3);
  EXPECT_EQ(ran.usage.involuntary_switches, 4);
  EXPECT_EQ(ran.wall_nanoseconds, 123456789U);
  EXPECT_EQ(ran.status, 768);
  const LauncherRecord not_started = *parse_launcher_record(cases[1].bytes);
  EXPECT_FALSE(not_started.started);
  EXPECT_EQ(not_started.error_number, ENOENT);
}

RunOutcome run(const std::vector<std::string>& argv, const std::string& launcher,
               int timeout_seconds = 600) {
  RunRequest request;
  request.argv = argv;
  request.launcher = launcher;
  request.timeout_seconds = timeout_seconds;
  return run_program(request);
}

TEST(Launcher, GivesTheCommandsOwnPeakMemoryNotThatOfTheProcessThatStartedIt) {
  // 64 MiB touched here: a child that began sharing or copying this process's memory reads at
  // least that much, whatever it runs.
  const std::vector<char> held(std::size_t{64} << 20U, 1);
  const RunOutcome straight = run({"/bin/true"}, "");
  ASSERT_EQ(straight.exit_status, 0) << straight.start_error;
  EXPECT_GE(straight.usage.peak_resident_kib, 64 * MIB_IN_KIB) << "the fault is gone straight";
  const RunOutcome through = run({"/bin/true"}, LAUNCHER);
  ASSERT_EQ(through.exit_status, 0) << describe_failure(through, 600);
  EXPECT_GT(through.usage.peak_resident_kib, 0);
  EXPECT_LT(through.usage.peak_resident_kib, 2 * MIB_IN_KIB);
  EXPECT_GT(through.usage.minor_faults, 0);
  EXPECT_GT(through.wall_seconds, 0);
  EXPECT_LT(through.wall_seconds, straight.wall_seconds + 1);
  EXPECT_GT(held.back(), 0);
}

TEST(Launcher, CountsTheCommandAndEachChildItWaitedFor) {
  const std::vector<std::vector<std::string>> commands = {
      {TOUCHES, "64"},
      // Not the shell's last command, so that it forks a child for it rather than exec it.
      {"/bin/sh", "-c", "\"$0\" 64; exit 0", TOUCHES},
      {"/bin/sh", "-c", R"("$0" 16; ("$0" 64); exit 0)", TOUCHES},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.back());
    const RunOutcome outcome = run(command, LAUNCHER);
    ASSERT_EQ(outcome.exit_status, 0) << describe_failure(outcome, 600);
    EXPECT_GE(outcome.usage.peak_resident_kib, 64 * MIB_IN_KIB);
    EXPECT_LE(outcome.usage.peak_resident_kib, 70 * MIB_IN_KIB);
    // A page fault for each page touched.
    EXPECT_GE(outcome.usage.minor_faults, 64 * 256);
  }
}

// Each command's end, output and description through the launcher are a straight run's.
TEST(Launcher, EndsAsTheCommandDidAndKeepsWhatItPrinted) {
  struct EndCase {
    const char* what;
    std::vector<std::string> argv;
    int timeout_seconds;
    std::string description;
  };
  const std::vector<EndCase> cases = {
      {"a command that succeeds", {"/bin/sh", "-c", "echo out; echo err >&2"}, 600, ""},
      {"exit 3", {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 600, "exited with status 3"},
      {"a segmentation fault",
       {"/bin/sh", "-c", "echo out; kill -SEGV $$"},
       600,
       "was ended by SIGSEGV (Segmentation fault)"},
      {"killed by its timeout",
       {"/bin/sh", "-c", "echo out; sleep 30; exit 0"},
       1,
       "timed out after 1 s (--timeout); its process group was ended"},
      {"a command that does not exist",
       {"/nonexistent/program"},
       600,
       "could not be started: No such file or directory"},
      {"no descriptor of the runner's left open in the command",
       {"/bin/sh", "-c", "ls /proc/$$/fd"},
       600,
       ""},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunOutcome straight = run(c.argv, "", c.timeout_seconds);
    const RunOutcome through = run(c.argv, LAUNCHER, c.timeout_seconds);
    EXPECT_EQ(describe_failure(straight, c.timeout_seconds), c.description);
    EXPECT_EQ(describe_failure(through, c.timeout_seconds), c.description);
    EXPECT_EQ(through.started, straight.started);
    EXPECT_EQ(through.exit_status, straight.exit_status);
    EXPECT_EQ(through.signal, straight.signal);
    EXPECT_EQ(through.timed_out, straight.timed_out);
    EXPECT_EQ(through.standard_output, straight.standard_output);
    EXPECT_EQ(through.standard_error, straight.standard_error);
    EXPECT_LT(through.wall_seconds, c.timeout_seconds + 5);
  }
}

// The runner ends the command's group when its time is up; the launcher, outside that group,
// still reaps it and reports what it cost until then: the run is failed, its figures the
// command's.
TEST(Launcher, KeepsTheFiguresOfACommandEndedByItsTimeout) {
  const RunOutcome outcome =
      run({"/bin/sh", "-c", R"("$0" 64; sleep 30; exit 0)", TOUCHES}, LAUNCHER, 1);
  EXPECT_EQ(describe_failure(outcome, 1),
            "timed out after 1 s (--timeout); its process group was ended");
  EXPECT_GE(outcome.usage.peak_resident_kib, 64 * MIB_IN_KIB);
  EXPECT_LE(outcome.usage.peak_resident_kib, 70 * MIB_IN_KIB);
  EXPECT_GE(outcome.wall_seconds, 1);
  EXPECT_LT(outcome.wall_seconds, 5);
}

class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "heapsweep-launcher-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using LauncherWithoutARecord = TemporaryFolder;

// A launcher that leaves no whole record: the run fails and says why, never takes the figures
// of the launcher's own process.
TEST_F(LauncherWithoutARecord, FailsTheRunAndSaysWhy) {
  const std::string scribbler = (dir_ / "scribbler").string();
  std::ofstream(scribbler) << "#!/bin/sh\necho garbage >&\"$1\"\n";
  std::filesystem::permissions(scribbler, std::filesystem::perms::owner_all);
  struct MissingCase {
    std::string launcher;
    std::string description;
  };
  const std::vector<MissingCase> cases = {
      {"/bin/true",
       "could not be followed: its launcher /bin/true left no whole record of its figures (it "
       "wrote nothing, and exited with status 0)"},
      {scribbler, "could not be followed: its launcher " + scribbler +
                      " left no whole record of its figures (it wrote 8 bytes of something "
                      "else, and exited with status 0)"},
      {"/nonexistent/launcher",
       "could not be started: its launcher /nonexistent/launcher: No such file or directory"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.launcher);
    const RunOutcome outcome = run({"/bin/true"}, c.launcher);
    EXPECT_EQ(describe_failure(outcome, 600), c.description);
  }
}

// The command's own process is the launcher's child: the check of its records takes it so, and
// would find no record of the command's own process if it looked for a child of this one.
TEST(LauncherAndTheCommandProof, FindTheCommandsOwnProcessBelowTheLauncher) {
  CommandProof proof = start_command_proof(HEAPSWEEP_WITNESS_LIBRARY);
  ASSERT_EQ(proof.error, "");
  const Heap glibc{"glibc", ""};
  RunRequest request;
  request.argv = {TOUCHES, "1"};
  request.launcher = LAUNCHER;
  request.preload = command_preload(proof, glibc);
  request.settings = command_settings(proof, glibc);
  const RunOutcome outcome = run_program(request);
  ASSERT_EQ(outcome.exit_status, 0) << describe_failure(outcome, 600);
  EXPECT_NE(outcome.launcher_pid, 0);
  EXPECT_EQ(check_command_run(proof, glibc, outcome), "");

  request.settings = command_settings(proof, glibc);
  RunOutcome as_if_straight = run_program(request);
  ASSERT_EQ(as_if_straight.exit_status, 0);
  as_if_straight.launcher_pid = 0;
  EXPECT_NE(check_command_run(proof, glibc, as_if_straight)
                .find("the command's own process left no record"),
            std::string::npos);
  end_command_proof(proof);
}

using LauncherThroughTheComparison = TemporaryFolder;

// What a user reads in runs.csv and results.json: each run's peak memory.
std::vector<std::int64_t> peaks_of(const std::filesystem::path& folder) {
  std::ifstream file(folder / "results.json");
  const nlohmann::json results = nlohmann::json::parse(file);
  std::vector<std::int64_t> peaks;
  for (const nlohmann::json& each : results.at("runs")) {
    peaks.push_back(each.at("resources").at("peak_rss_kib").get<std::int64_t>());
  }
  return peaks;
}

TEST_F(LauncherThroughTheComparison, GivesEachCommandItsOwnPeakMemory) {
  struct PeakCase {
    std::vector<std::string> command;
    std::int64_t least_kib;
    std::int64_t most_kib;
    bool runs_a_debian_program = true;
  };
  const std::vector<PeakCase> cases = {
      {{"/bin/true"}, 1, 2 * MIB_IN_KIB},
      {{TOUCHES, "64"}, 64 * MIB_IN_KIB, 70 * MIB_IN_KIB, false},
      {{"/bin/sh", "-c", "\"$0\" 64; exit 0", TOUCHES}, 64 * MIB_IN_KIB, 70 * MIB_IN_KIB},
  };
  int number = 0;
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(c.command.back());
    if (c.runs_a_debian_program && !debian_programs_can_be_proved()) {
      continue;
    }
    const std::filesystem::path out = dir_ / ("out-" + std::to_string(++number));
    ProgramRun comparison;
    comparison.arguments = {"--heaps", "glibc", "--runs", "3", "--out", out.string(), "--"};
    comparison.arguments.insert(comparison.arguments.end(), c.command.begin(), c.command.end());
    const ProgramResult result = run_program(HEAPSWEEP_COMPARE, comparison);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::vector<std::int64_t> peaks = peaks_of(out);
    ASSERT_EQ(peaks.size(), 3U);
    for (const std::int64_t peak : peaks) {
      EXPECT_GE(peak, c.least_kib);
      EXPECT_LE(peak, c.most_kib);
    }
  }
}

// An installation without the launcher measures no command: it stops, and says what is missing.
TEST_F(LauncherThroughTheComparison, StopsWhereThereIsNoLauncher) {
  const std::filesystem::path compare = dir_ / "heapsweep-compare";
  std::filesystem::copy_file(HEAPSWEEP_COMPARE, compare);
  std::filesystem::copy_file(HEAPSWEEP_WITNESS_LIBRARY,
                             dir_ / std::filesystem::path(HEAPSWEEP_WITNESS_LIBRARY).filename());
  ProgramRun comparison;
  const std::filesystem::path out = dir_ / "out";
  comparison.arguments = {"--heaps",    "glibc", "--runs", "3", "--out",
                          out.string(), "--",    TOUCHES,  "1"};
  const ProgramResult result = run_program(compare.string(), comparison);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find("glibc on heapsweep_touches_memory: no heapsweep-launcher-" +
                                       std::to_string(BITS) +
                                       " beside heapsweep-compare or in its ../lib/"),
            std::string::npos)
      << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(out / "results.json"));
}

}  // namespace
