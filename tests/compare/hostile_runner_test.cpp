// How heapsweep-compare starts, caps and ends its runs, and where their files land, run as a
// user runs it: every class of signal whose default ends a process, sent mid-run; a run ended by
// a signal of its own, named; the results folder renamed and replaced mid-run; a capped run
// under each installed heap with no prlimit or env to be found. Each case with its exit status,
// a message it must print and the files that must and must not exist afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// What the test does to the results folder while the second run waits.
enum class Swap {
  NONE,
  SYMLINK,       // {out} renamed to {dir}/made, a symbolic link to {dir}/elsewhere in its place
  OTHER_FOLDER,  // {out} renamed to {dir}/made, a new empty folder in its place
};

struct RunnerCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int status;
  std::string message;
  std::vector<std::string> present = {};  // files under {dir} that must exist afterwards
  std::vector<std::string> absent = {};   // and those that must not
  std::vector<FileText> contains = {};
  int signal = 0;  // sent to the companion once a fake writes a pid into the FIFO {dir}/running
  Swap swap = Swap::NONE;
  std::vector<std::string> empty_folders = {};  // under {dir}, empty afterwards
  std::uint64_t most_refused = 0;  // where set: each report's refused block, at most this
};

void PrintTo(const RunnerCase& c, std::ostream* os) {
  *os << c.what;
}

constexpr auto WATCHDOG_TIME = std::chrono::seconds(60);
constexpr std::uint64_t KiB = 1024;

// Whether the process is gone: no longer there, or a zombie that nobody waits for.
bool process_gone(pid_t pid) {
  const std::string stat = contents_of("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t state = stat.rfind(") ");
  return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
}

// The block a saved report's run was refused, from its last line with a size column alone
// before the refusal line; 0 without one.
std::uint64_t refused_block(const std::string& report) {
  const std::size_t refusal = report.find("\r\nmalloc(): #");
  if (refusal == std::string::npos) {
    return 0;
  }
  const std::size_t start = report.rfind('\n', refusal - 1);
  return std::stoull(report.substr(start == std::string::npos ? 0 : start + 1));
}

class HostileRunner : public testing::TestWithParam<RunnerCase> {
 protected:
  void SetUp() override {
    static int cases = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-hostile-runner-" + std::to_string(getpid()) + "-" + std::to_string(++cases));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "no-tools");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  [[nodiscard]] std::string expand(std::string text) const {
    return expanded(std::move(text), {{"{out}", (dir_ / "out").string()},
                                      {"{dir}", dir_.string()},
                                      {"{fakes}", HEAPSWEEP_FAKES},
                                      {"{program}", HEAPSWEEP_PROGRAM}});
  }

  void swap_folder(Swap swap) const {
    std::filesystem::rename(dir_ / "out", dir_ / "made");
    if (swap == Swap::SYMLINK) {
      std::filesystem::create_directory(dir_ / "elsewhere");
      std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "out");
    } else {
      std::filesystem::create_directory(dir_ / "out");
    }
    std::ofstream(dir_ / "go") << "go\n";
  }

  std::filesystem::path dir_;
};

TEST_P(HostileRunner, EndWithTheirStatusMessageAndFiles) {
  const RunnerCase& c = GetParam();
  if (SANITIZED && c.most_refused != 0) {
    GTEST_SKIP() << "a sanitized heapsweep runs on the sanitizer's heap, whose shadow memory no "
                    "address-space limit admits";
  }
  ProgramRun run;
  run.working_folder = dir_.string();
  for (const std::string& argument : c.arguments) {
    run.arguments.push_back(expand(argument));
  }
  for (const std::string& variable : c.environment) {
    run.environment.push_back(expand(variable));
  }
  run.environment.insert(run.environment.end(),
                         {"HEAPSWEEP_FAKE_STATE=" + dir_.string(),
                          "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"});
  const std::filesystem::path fifo = dir_ / "running";
  if (c.signal != 0 || c.swap != Swap::NONE) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  if (c.signal != 0) {
    // A signal ignored here (the tests may run under nohup) would stay ignored in the
    // companion, which leaves such a signal alone.
    std::signal(c.signal, SIG_DFL);
  }
  std::atomic<bool> done = false;
  std::atomic<bool> fired = false;
  std::thread watchdog;
  pid_t told = 0;
  run.while_running = [&](int companion) {
    watchdog = std::thread([&, companion] {
      const auto deadline = std::chrono::steady_clock::now() + WATCHDOG_TIME;
      while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!done) {
        fired = true;
        kill(companion, SIGKILL);
      }
    });
    if (c.signal != 0 || c.swap != Swap::NONE) {
      std::ifstream running(fifo);  // blocks until a fake opens it
      running >> told;
    }
    if (c.swap != Swap::NONE) {
      swap_folder(c.swap);
    }
    if (c.signal != 0) {
      kill(companion, c.signal);
    }
  };
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, run);
  done = true;
  if (watchdog.joinable()) {
    watchdog.join();
  }
  ASSERT_FALSE(fired) << "the companion hung and was killed: " << result.standard_error;
  expect_end(result, {c.status, {c.message}, c.present, c.absent, c.contains}, dir_,
             [this](const std::string& text) { return expand(text); });
  for (const std::string& folder : c.empty_folders) {
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / folder)) << folder << " must stay empty";
  }
  if (c.most_refused != 0) {
    int reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out" / "reports")) {
      ++reports;
      const std::uint64_t refused = refused_block(contents_of(entry.path()));
      EXPECT_NE(refused, 0U) << entry.path() << " ends with a refusal";
      EXPECT_LE(refused, c.most_refused) << entry.path() << ": the run went on past its cap";
    }
    EXPECT_GT(reports, 0);
  }
  if (told != 0 && c.signal != 0) {
    for (int wait = 0; wait < 100 && !process_gone(told); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(process_gone(told)) << "the program the companion ran is ended with its group";
  }
  if (std::filesystem::exists(dir_ / "made")) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "made")) {
      EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
          << entry.path() << ": no temporary is left behind";
    }
  }
}

// The second of two runs blocks; `signal_number` arrives then.
RunnerCase interrupted(const char* what, int signal_number, const std::string& name) {
  RunnerCase c{what,
               {"--heaps", "glibc", "--runs", "2", "--no-explain", "--out", "{out}", "--program",
                "{fakes}/blocks_second_run.sh"},
               {},
               128 + signal_number,
               "interrupted by " + name + ": the results of the 1 completed runs",
               {"out/runs.csv", "out/INCOMPLETE", "out/results.json", "out/reports/glibc-1.txt"},
               {"out/reports/glibc-2.txt"},
               {{"out/INCOMPLETE", "interrupted by " + name + " after 1 of 2 runs"},
                {"out/results.json", "\"complete\": false"}}};
  c.signal = signal_number;
  return c;
}

std::string real_time(int offset) {
  return "SIGRTMIN+" + std::to_string(offset);
}

// Every class of signal whose default ends a process that the companion did not name before:
// the real-time ones at both ends and between, and the faults, sent with kill.
INSTANTIATE_TEST_SUITE_P(
    Signals, HostileRunner,
    testing::Values(interrupted("the first real-time signal", SIGRTMIN, "SIGRTMIN"),
                    interrupted("real-time signal 2", SIGRTMIN + 2, real_time(2)),
                    interrupted("the last real-time signal", SIGRTMAX, "SIGRTMAX"),
                    interrupted("bad system call, sent", SIGSYS, "SIGSYS"),
                    interrupted("segmentation fault, sent", SIGSEGV, "SIGSEGV"),
                    interrupted("bus error, sent", SIGBUS, "SIGBUS"),
                    interrupted("trace trap, sent", SIGTRAP, "SIGTRAP"),
                    interrupted("abort, sent", SIGABRT, "SIGABRT"),
                    interrupted("floating-point exception, sent", SIGFPE, "SIGFPE"),
                    interrupted("illegal instruction, sent", SIGILL, "SIGILL"),
                    interrupted("stack fault", SIGSTKFLT, "SIGSTKFLT")),
    NameFromWhat());

// A run that a signal of its own ends is a failed run, and the signal is named with its text.
RunnerCase ended_by(const char* what, const std::string& kill_name, const std::string& named) {
  return {what,
          {"--heaps", "glibc", "--runs", "1", "--no-explain", "--out", "{out}", "--program",
           "{fakes}/ends_by_signal.sh"},
          {"HEAPSWEEP_FAKE_SIGNAL=" + kill_name},
          1,
          "glibc run 1: heapsweep was ended by " + named + " after 2 complete lines",
          {"out/runs.csv", "out/reports/glibc-1.txt"}};
}

INSTANTIATE_TEST_SUITE_P(
    NamedSignals, HostileRunner,
    testing::Values(ended_by("bad system call", "SYS", "SIGSYS (Bad system call)"),
                    ended_by("a real-time signal", "RTMIN+2", "SIGRTMIN+2 (Real-time signal 2)"),
                    ended_by("termination", "TERM", "SIGTERM (Terminated)")),
    NameFromWhat());

// The folder made is renamed mid-run and something else put at its name: every file of the
// run still lands in the folder that was made, and nothing in what took its name.
RunnerCase swapped(const char* what, Swap swap, std::vector<std::string> empty) {
  RunnerCase c{what,
               {"--heaps", "glibc", "--runs", "2", "--out", "{out}", "--program",
                "{fakes}/pauses_second_run.sh"},
               {},
               0,
               "results in {out}",
               {"made/runs.csv", "made/results.json", "made/summary.md", "made/report.html",
                "made/reports/glibc-1.txt", "made/reports/glibc-2.txt"},
               {"made/INCOMPLETE"}};
  c.swap = swap;
  c.empty_folders = std::move(empty);
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    HeldFolder, HostileRunner,
    testing::Values(swapped("replaced by a symbolic link", Swap::SYMLINK, {"elsewhere"}),
                    swapped("replaced by another folder", Swap::OTHER_FOLDER, {"out"})),
    NameFromWhat());

// A run capped at 64 KiB under each heap of Debian 12, with neither prlimit nor env in PATH:
// the probe ends every run right after 64 KiB, at the 128 KiB block, whatever the heap. (Under
// the address-space limits found before, glibc went on to 256 KiB, jemalloc to 1 MiB and
// mimalloc to 32 MiB.)
RunnerCase capped(const char* heap) {
  RunnerCase c{heap,
               {"--heaps", heap, "--up-to", "64KiB", "--runs", "3", "--no-explain", "--out",
                "{out}", "--program", "{program}"},
               {"PATH={dir}/no-tools"},
               0,
               "results in {out}",
               {"out/runs.csv", "out/results.json", "out/reports/" + std::string(heap) + "-3.txt"},
               {"out/INCOMPLETE"}};
  c.most_refused = 128 * KiB;
  return c;
}

INSTANTIATE_TEST_SUITE_P(CappedRuns, HostileRunner,
                         testing::Values(capped("glibc"), capped("tcmalloc"), capped("jemalloc"),
                                         capped("mimalloc")),
                         NameFromWhat());

}  // namespace
