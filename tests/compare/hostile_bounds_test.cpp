// heapsweep-compare within bounds, run as a user runs it: a --from folder edited by anyone,
// files and programs that would block, every way a comparison can be ended, and results cut
// short or without their charts. Each case with its exit status, a message it must print, and
// the files that must and must not exist afterwards. A watchdog ends a companion that hangs, so
// that a case fails instead of the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

// The earlier comparison a --from case starts from.
enum class Earlier {
  // No earlier comparison is made, and `edit` is then not called, as it works on that comparison's
  // results.json.
  NONE,
  MADE,  // glibc and a variant of it, two runs and a warm-up each, in {dir}/earlier
};

// Cases fill this by position, so a new member belongs at the end, with a default; one put in the
// middle would shift the values of the longer cases. The texts may hold placeholders such as {dir}
// and {out}, which `expand` replaces when the test runs.
struct BoundsCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int status;
  std::string message;
  std::vector<std::string> present = {};  // files under {dir} that must exist afterwards
  std::vector<std::string> absent = {};   // and those that must not
  std::vector<FileText> contains = {};
  std::vector<FileText> lacks = {};
  Earlier earlier = Earlier::NONE;
  // Gets the parsed document, which is then written back, so it can only make changes that a JSON
  // object can hold. Changes to the raw text, such as a repeated key, go through `damage`.
  void (*edit)(nlohmann::json& results) = nullptr;             // a change to its results.json
  // Runs after `edit`, just before the companion starts, and also in cases without an earlier
  // comparison.
  void (*damage)(const std::filesystem::path& dir) = nullptr;  // one to {dir} or its folder
  int signal = 0;  // sent once a fake writes a pid into the FIFO {dir}/running
  OutputTarget output = OutputTarget::CAPTURED;
  std::string shell = {};  // a bash command running the companion as "$@", whose status it gives
  // Zero leaves the peak memory unchecked.
  std::uint64_t most_resident_bytes = 0;  // the companion's peak memory, when bounded
};

void PrintTo(const BoundsCase& c, std::ostream* os) {
  *os << c.what;
}

// No message of the companion's is longer than this: every quoted text is an excerpt.
constexpr std::size_t LONGEST_ERRORS = std::size_t{16} * 1024;

// A case that takes longer than this hangs.
constexpr auto WATCHDOG_TIME = std::chrono::seconds(40);

// Replaces whatever the file held; binary mode keeps the bytes exactly as given.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The body must not bring its own interpreter line, as one for /bin/sh is put before it. The
// permissions are set to read, write and execute for the owner, without which the script could not
// be run as a program.
void write_script(const std::filesystem::path& file, const std::string& body) {
  write_file(file, "#!/bin/sh\n" + body);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Replaces the first `from` in the file with `to`.
void replace_in(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::string text = contents_of(file);
  const std::size_t at = text.find(from);
  // A text that is not found would leave the file undamaged and the case testing nothing. The
  // assertion only leaves this function, so the caller has to look for fatal failures, as the test
  // does around `damage`.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_file(file, text);
}

// Whether the process is gone: no longer there, or a zombie that nobody waits for.
bool process_gone(pid_t pid) {
  const std::string stat = contents_of("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the program's name, which stands in parentheses and may itself hold
  // parentheses and spaces. In "12 (a) b) Z 1" the last ") " is the one before Z, so the letter is
  // found two characters on; searching from the front would give b.
  const std::size_t state = stat.rfind(") ");
  // An empty text counts as gone. A text without the closing parenthesis counts as still there, so
  // an odd reading cannot pass for an ended process.
  return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
}

// Kills the companion with SIGKILL if it has not ended in time.
class Watchdog {
 public:
  // Call it once per watchdog: assigning a new thread over one that has not been joined ends the
  // whole test program.
  void watch(pid_t pid) {
    thread_ = std::thread([this, pid] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate covers both a spurious wake-up and a `stop` that came before this wait
      // began. False means that the time ran out with `done_` still unset.
      if (!ended_.wait_for(lock, WATCHDOG_TIME, [this] { return done_; })) {
        fired_ = true;
        kill(pid, SIGKILL);
      }
    });
  }
  // Can be called again: after the first join the thread is no longer joinable. The test calls it
  // once the companion has ended, and the destructor calls it a second time.
  void stop() {
    {
      // `done_` changes under the mutex, so the change cannot fall between the waiting thread's
      // look at it and its going to sleep, which would lose the notification.
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  // Takes no lock, so read it only after `stop`, whose join makes the thread's write visible.
  [[nodiscard]] bool fired() const { return fired_; }
  // Needed for every early way out of a test, since destroying a thread that is still joinable
  // ends the program.
  ~Watchdog() { stop(); }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool fired_ = false;
};

// Gives each case its own folder with fake programs in it, and the means to make an earlier
// comparison there. A case picks a fake by putting its folder first in PATH, or alone.
class HostileBounds : public testing::TestWithParam<BoundsCase> {
 protected:
  void SetUp() override {
    dir_ = fresh_case_folder("heapsweep-bounds-", GetParam().what);
    for (const char* folder : {"dpkg-hangs", "gnuplot-hangs", "gnuplot-fails", "only-cat"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
    // Programs the companion finds in PATH: ones that hang, tell the test, or fail; and a PATH
    // with nothing but the cat that the fake heapsweep needs.
    std::filesystem::create_symlink("/bin/cat", dir_ / "only-cat" / "cat");
    // Records its process id, then becomes `sleep` through `exec`, which keeps that id, so the
    // recorded id is the one that hangs. It writes to the FIFO only if there is one: in a case
    // without a signal, the redirection would otherwise create a plain file named running.
    write_script(dir_ / "dpkg-hangs" / "dpkg-query",
                 "echo $$ > \"" + (dir_ / "dpkg-query-pid").string() +
                     "\"\n"
                     "[ -p \"" +
                     (dir_ / "running").string() + "\" ] && echo $$ > \"" +
                     (dir_ / "running").string() + "\"\nexec sleep 1000\n");
    // Hands over the id of the `sleep` it started and not its own. The test can therefore see
    // whether a child of the program that the companion ran is ended as well.
    write_script(dir_ / "gnuplot-hangs" / "gnuplot",
                 "sleep 1000 &\necho $! > \"" + (dir_ / "running").string() + "\"\nwait\n");
    // The text on standard error and the status both come back in the message that the
    // failing-gnuplot case expects.
    write_script(dir_ / "gnuplot-fails" / "gnuplot", "echo 'cannot draw' >&2\nexit 1\n");
    // Only names the folder; it comes into being when `make_earlier` runs.
    earlier_ = dir_ / "earlier";
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Turns the placeholders of a case into this test's paths. Cases are built before their folder
  // is known, so arguments, environment, messages and file names all pass through here.
  [[nodiscard]] std::string expand(std::string text) const {
    const char* path = std::getenv("PATH");
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{out}", (dir_ / "out").string()}, {"{earlier}", earlier_.string()},
        {"{dir}", dir_.string()},           {"{fakes}", HEAPSWEEP_FAKES},
        {"{fixtures}", HEAPSWEEP_FIXTURES}, {"{path}", path != nullptr ? path : "/usr/bin:/bin"}};
    return expanded(std::move(text), names);
  }

  // Has the companion itself write the folder, so the cases start from a genuine comparison and
  // spoil one thing in it. Two heaps with two runs each give the 4 runs that later messages count,
  // and the warm-ups leave reports such as huge-warmup-1.txt.
  void make_earlier() {
    ProgramRun run;
    run.arguments = {"--heaps",   "glibc,huge",
                     "--variant", "huge=glibc:MALLOC_ARENA_MAX=1",
                     "--runs",    "2",
                     "--warmup",  "1",
                     "--out",     earlier_.string(),
                     "--program", std::string(HEAPSWEEP_FAKES) + "/full_report.sh"};
    run.environment = {"HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"};
    const ProgramResult made = run_program(HEAPSWEEP_COMPARE, run);
    // Leaves only this function when it fails, so the call has to be wrapped in
    // `ASSERT_NO_FATAL_FAILURE`.
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
  }

  std::filesystem::path dir_;
  std::filesystem::path earlier_;
};

// Prepares the folder in a fixed order: earlier comparison, edit, damage, FIFO. It then runs the
// companion under the watchdog, and checks first how it ended, then what it left: files, processes
// and temporaries.
TEST_P(HostileBounds, EndWithTheirStatusMessageAndFiles) {
  const BoundsCase& c = GetParam();
  if (c.earlier == Earlier::MADE) {
    ASSERT_NO_FATAL_FAILURE(make_earlier());
    if (c.edit != nullptr) {
      nlohmann::json document = nlohmann::json::parse(contents_of(earlier_ / "results.json"));
      c.edit(document);
      // The indentation of 2 keeps the file in a layout of one space after each colon, and one
      // member to a line.
      write_file(earlier_ / "results.json", document.dump(2));
    }
  }
  if (c.damage != nullptr) {
    ASSERT_NO_FATAL_FAILURE(c.damage(dir_));
  }
  ProgramRun run;
  run.working_folder = dir_.string();
  run.output = c.output;
  for (const std::string& argument : c.arguments) {
    run.arguments.push_back(expand(argument));
  }
  for (const std::string& variable : c.environment) {
    run.environment.push_back(expand(variable));
  }
  // The fakes get this test's folder for their state and the fixture report to print.
  run.environment.insert(run.environment.end(),
                         {"HEAPSWEEP_FAKE_STATE=" + dir_.string(),
                          "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"});
  std::string program = HEAPSWEEP_COMPARE;
  if (!c.shell.empty()) {
    // Bash takes the word after the script as `$0`, so "bash" fills that place. The companion's
    // path and its arguments then become `$1` onwards, which makes "$@" in the script the complete
    // command.
    run.arguments.insert(run.arguments.begin(), {"-c", c.shell, "bash", program});
    program = "/bin/bash";
  }
  const std::filesystem::path fifo = dir_ / "running";
  if (c.signal != 0) {
    // The FIFO has to exist before the companion starts, because the dpkg-query fake looks for it
    // before writing its id.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A signal ignored here (the tests run under nohup) would stay ignored in the companion,
    // which leaves such a signal alone.
    struct sigaction current {};
    // Passing no new action only reads the present one. An ignored signal stays ignored across
    // exec, whereas the default set here is what the companion then starts with.
    if (sigaction(c.signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      std::signal(c.signal, SIG_DFL);
    }
  }
  Watchdog watchdog;
  // Stays 0 in cases without a signal, which skips the check on the told process below.
  pid_t told = 0;
  run.while_running = [&](int companion) {
    // The watch starts before the FIFO is opened, so time spent waiting for the fake counts
    // towards the limit too.
    watchdog.watch(companion);
    if (c.signal != 0) {
      std::ifstream running(fifo);  // blocks until a fake opens it
      // Reading the id shows that the fake has started and is at its blocking point, so the signal
      // arrives at a known stage and not after a guessed delay.
      running >> told;
      kill(companion, c.signal);
    }
  };

  const ProgramResult result = run_program(program, run);
  // Has to come before `fired` is read, and before the checks below, which may take time of their
  // own.
  watchdog.stop();
  // Ends the test here, as the status and files of a killed companion would only add misleading
  // failures.
  ASSERT_FALSE(watchdog.fired()) << "the companion hung and was killed after "
                                 << WATCHDOG_TIME.count() << " s: " << result.standard_error;
  expect_end(result, {c.status, {c.message}, c.present, c.absent, c.contains, c.lacks}, dir_,
             [this](const std::string& text) { return expand(text); });
  // Matters most for the cases that put huge texts into results.json: a 30 MB string quoted in
  // full would break this bound at once.
  EXPECT_LE(result.standard_error.size(), LONGEST_ERRORS)
      << "every quoted text is a bounded excerpt";
  if (c.most_resident_bytes != 0) {
    EXPECT_LE(result.peak_resident_bytes, c.most_resident_bytes);
  }
  if (told != 0) {
    // A process that has been sent a signal may need a moment to go, so this looks up to 100
    // times, 20 ms apart: about 2 s in all.
    for (int wait = 0; wait < 100 && !process_gone(told); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(process_gone(told)) << "the program the companion ran is ended with its group";
  }
  const std::filesystem::path dpkg_pid = dir_ / "dpkg-query-pid";
  // The file exists only if the hanging dpkg-query was started, so the check takes effect in just
  // those cases. `stoi` stops at the line end after the number.
  if (std::filesystem::exists(dpkg_pid)) {
    EXPECT_TRUE(process_gone(std::stoi(contents_of(dpkg_pid)))) << "no dpkg-query is left";
  }
  // Walks the case's whole folder, so it covers the output, the earlier comparison and everything
  // beside them, after successes and failures alike.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
        << entry.path() << ": no temporary is left behind";
  }
}

// --from of the earlier folder into {out}.
const std::vector<std::string> FROM = {"--from", "{earlier}", "--out", "{out}"};

// A --from of an edited results.json, refused with status 2 before anything is written.
BoundsCase refused_edit(const char* what, void (*edit)(nlohmann::json&),
                        const std::string& message) {
  // Puts the file's path before the message, so the cases give only what follows it. The output
  // folder has to be absent, which shows that the refusal came before any writing.
  BoundsCase c{what, FROM, {}, 2, "{earlier}/results.json: " + message, {}, {"out"}};
  c.earlier = Earlier::MADE;
  c.edit = edit;
  return c;
}

// The same for a damage done to the folder.
BoundsCase refused_damage(const char* what, void (*damage)(const std::filesystem::path&),
                          const std::string& message) {
  // Takes the message whole, since damage may concern a report or a folder and not results.json.
  BoundsCase c{what, FROM, {}, 2, message, {}, {"out"}};
  c.earlier = Earlier::MADE;
  c.damage = damage;
  return c;
}

// Returns a reference into the document, so assigning through it edits the document itself. A run
// that is not there throws, so that an edit cannot silently miss its target.
nlohmann::json& run_of(nlohmann::json& d, const std::string& heap, int number) {
  for (nlohmann::json& run : d["runs"]) {
    if (run["heap"] == heap && run["run"] == number) {
      return run;
    }
  }
  throw std::runtime_error("no such run");
}

// "[[[...0...]]]", `depth` deep.
std::string nested(std::size_t depth) {
  // For example, a depth of 2 gives "[[0]]".
  return std::string(depth, '[') + "0" + std::string(depth, ']');
}

// Most of these cases spoil one thing in a good folder and expect the message for just that. Some
// values are chosen to slip past a careless check: the run number 4294967298 is 2^32 + 2, which
// would turn into a valid 2 if cut to 32 bits. The 30 MB string is 30 << 20 = 31457280 bytes, the
// size its message has to give.
INSTANTIATE_TEST_SUITE_P(
    FromFolder, HostileBounds,
    testing::Values(
        refused_damage(
            "format version nested 100000 deep",
            [](const std::filesystem::path& dir) {
              // Done on the text because the depth is the point: 100000 levels against a limit of
              // 16. The searched text has to match the file as the companion writes it, spacing
              // included.
              replace_in(dir / "earlier" / "results.json", "\"format_version\": 3",
                         "\"format_version\": " + nested(100000));
            },
            "{earlier}/results.json: nested deeper than 16 levels"),
        refused_damage(
            "the same key twice",
            [](const std::filesystem::path& dir) {
              // A parsed object holds each key once, so a repeated key can only be made in the
              // text.
              replace_in(dir / "earlier" / "results.json", "\"complete\": true,",
                         "\"complete\": true,\n  \"complete\": false,");
            },
            "{earlier}/results.json: the key \"complete\" twice in one object"),
        [] {
          // A lambda called on the spot, because the helper does not take a memory bound and the
          // case needs one added. The message alone would not show whether the whole file was read
          // into memory before it was refused.
          BoundsCase c = refused_damage(
              "twenty million values in 60 MB",
              [](const std::filesystem::path& dir) {
                std::string values;
                for (int i = 0; i < 20'000'000; ++i) {
                  // Every value ends in a comma, so the inserted text is valid only because the
                  // array already has elements to follow it.
                  values += "0,";
                }
                replace_in(dir / "earlier" / "results.json", "\"command_line\": [",
                           "\"command_line\": [" + values);
              },
              "{earlier}/results.json: more than 4194304 values");
          // 70 MiB in the optimized build; AddressSanitizer's shadow and quarantine put the
          // same reading at 258 MiB, still far below the whole file parsed (689 MiB before).
          c.most_resident_bytes = std::uint64_t{SANITIZED ? 384 : 256} << 20;
          return c;
        }(),
        refused_edit(
            "string of 30 MB",
            [](nlohmann::json& d) { d["baseline"] = std::string(30U << 20U, 'a'); },
            "a string of 31457280 bytes, longer than any this command writes: \"aaaa"),
        refused_edit(
            "runs per heap beyond what --runs allows",
            [](nlohmann::json& d) { d["settings"]["runs"] = 25000; },
            "its settings are not a command line's: --runs takes a whole number from 1 "
            "to 1000, not \"25000\""),
        refused_edit(
            "runs as a fraction", [](nlohmann::json& d) { d["settings"]["runs"] = 2.5; },
            "\"runs\": \"2.5\" where a whole number belongs"),
        refused_edit(
            "runs as 1e20", [](nlohmann::json& d) { d["settings"]["runs"] = 1e20; },
            "\"runs\": \"1e+20\" where a whole number belongs"),
        refused_edit(
            "run number out of range",
            [](nlohmann::json& d) { run_of(d, "glibc", 2)["run"] = 4294967298U; },
            "\"run\": 4294967298 is out of range (at most 2147483647)"),
        refused_edit(
            "negative peak memory",
            [](nlohmann::json& d) { run_of(d, "glibc", 1)["resources"]["peak_rss_kib"] = -5; },
            "\"peak_rss_kib\": the negative number -5"),
        refused_edit(
            "run beyond the runs per heap",
            [](nlohmann::json& d) { run_of(d, "glibc", 2)["run"] = 3; },
            "run 3 of glibc, beyond the 2 runs it was given"),
        refused_edit(
            "heap named twice",
            [](nlohmann::json& d) { d["context"]["heaps"].push_back(d["context"]["heaps"][0]); },
            "the heap \"glibc\" twice"),
        refused_edit(
            "run given twice", [](nlohmann::json& d) { d["runs"][1] = d["runs"][0]; },
            "run 1 of glibc twice"),
        refused_edit(
            "heap name longer than the options allow",
            [](nlohmann::json& d) {
              // The name is changed in the list of heaps and in every run of that heap, so the two
              // still agree and only its length is left to object to.
              const std::string name(65, 'h');
              d["context"]["heaps"][1]["name"] = name;
              for (nlohmann::json& run : d["runs"]) {
                if (run["heap"] == "huge") {
                  run["heap"] = name;
                }
              }
            },
            "a heap that no command line could name: the heap name \"hhhh"),
        refused_edit(
            "report file of another run",
            [](nlohmann::json& d) { run_of(d, "glibc", 2)["report_file"] = "reports/glibc-1.txt"; },
            "run 2 of glibc: report_file \"reports/glibc-1.txt\", where its report is "
            "reports/glibc-2.txt"),
        refused_edit(
            "complete with a run missing", [](nlohmann::json& d) { d["runs"].erase(1); },
            "it says complete, but glibc has 1 of its 2 runs"),
        [] {
          BoundsCase c = refused_edit(
              "baseline not among its heaps is not blamed on --baseline",
              [](nlohmann::json& d) { d["baseline"] = "hoard"; },
              "its baseline \"hoard\" is not one of its heaps");
          // The bad baseline comes from the file, so the message must not point the user to an
          // option that was never given.
          c.lacks = {{"", "--baseline"}};
          return c;
        }(),
        refused_damage(
            "reports folder a symbolic link",
            [](const std::filesystem::path& dir) {
              // The reports are all still reachable through the link, so the link itself is the
              // only thing that can be refused.
              std::filesystem::rename(dir / "earlier" / "reports", dir / "elsewhere");
              std::filesystem::create_symlink(dir / "elsewhere", dir / "earlier" / "reports");
            },
            "{earlier}/reports: a symbolic link, not the folder of its reports"),
        refused_damage(
            "FIFO in its reports",
            [](const std::filesystem::path& dir) {
              const std::filesystem::path report = dir / "earlier" / "reports" / "huge-2.txt";
              std::filesystem::remove(report);
              // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait
              // until the watchdog fires. The file's type has to be noticed first.
              mkfifo(report.c_str(), 0600);
            },
            "cannot read {earlier}/reports/huge-2.txt: a FIFO, not a regular file"),
        refused_damage(
            "results.json a FIFO",
            [](const std::filesystem::path& dir) {
              const std::filesystem::path results = dir / "earlier" / "results.json";
              std::filesystem::remove(results);
              mkfifo(results.c_str(), 0600);
            },
            "cannot read {earlier}/results.json: a FIFO, not a regular file"),
        refused_damage(
            "warm-up report missing from a whole comparison",
            [](const std::filesystem::path& dir) {
              // The comparison says it is complete, so a missing warm-up report is refused even
              // though warm-ups are not among the 2 runs per heap.
              std::filesystem::remove(dir / "earlier" / "reports" / "huge-warmup-1.txt");
            },
            "cannot read {earlier}/reports/huge-warmup-1.txt: No such file"),
        [] {
          BoundsCase c{"warm-up reports carried across",
                       FROM,
                       {},
                       0,
                       "results of {earlier} rebuilt in {out}",
                       {"out/reports/glibc-warmup-1.txt", "out/reports/huge-warmup-1.txt",
                        "out/reports/huge-2.txt"}};
          // Has to be set by hand here, since the helpers that set it are only for refusals;
          // without it there would be no folder to rebuild from.
          c.earlier = Earlier::MADE;
          return c;
        }(),
        [] {
          // The same missing run that is refused when the file says complete is accepted when it
          // says incomplete. The rebuilt results then carry the mark on, in INCOMPLETE, the
          // summary, the report and results.json, and the status is 3.
          BoundsCase c{
              "rebuilt from an interrupted comparison",
              FROM,
              {},
              3,
              "has 1 of its 2 runs (left out as failed, or left undone by an interruption)",
              {"out/INCOMPLETE", "out/runs.csv", "out/report.html"},
              {},
              {{"out/summary.md",
                "**INCOMPLETE:** rebuilt from {earlier}, whose "
                "comparison is incomplete ("},
               {"out/report.html",
                "<p class=\"incomplete\" role=\"alert\">Incomplete: "
                "rebuilt from"},
               {"-", "INCOMPLETE: rebuilt from {earlier}"},
               {"out/results.json", "\"complete\": false"}}};
          c.earlier = Earlier::MADE;
          c.edit = [](nlohmann::json& d) {
            d["complete"] = false;
            d["runs"].erase(1);
          };
          return c;
        }(),
        [] {
          // A failed run differs from an interruption: the summary is marked and the status is 3,
          // but no INCOMPLETE file is written. The 4 runs are two heaps with two runs each.
          BoundsCase c{"rebuilt from a comparison whose run failed",
                       FROM,
                       {},
                       3,
                       "marked incomplete as the comparison was (some of its runs failed)",
                       {"out/runs.csv"},
                       {"out/INCOMPLETE"},
                       {{"out/summary.md", "**INCOMPLETE:** 1 of the 4 runs failed or timed out"}}};
          c.earlier = Earlier::MADE;
          c.edit = [](nlohmann::json& d) {
            // `complete` stays as it was: all runs were made, though one of them failed.
            run_of(d, "huge", 1)["failure"] = "exited with status 3";
          };
          return c;
        }()),
    NameFromWhat());

// The plain comparison of one heap and one run, for cases in which only the surroundings change,
// such as PATH or where the output goes.
const std::vector<std::string> RUN = {"--heaps", "glibc", "--runs",    "1",
                                      "--out",   "{out}", "--program", "{fakes}/full_report.sh"};

// Two runs of glibc, the second of which blocks until the test sends `signal_number`.
BoundsCase interrupted(const char* what, int signal_number, const char* name) {
  // The status follows the shell's convention, so SIGINT, number 2, gives 130. The first run's
  // results have to be kept and the folder marked, while no chart is drawn. The signal's name is
  // passed in because the messages spell it out.
  BoundsCase c{what,
               {"--heaps", "glibc", "--runs", "2", "--out", "{out}", "--program",
                "{fakes}/blocks_second_run.sh"},
               {},
               128 + signal_number,
               std::string("interrupted by ") + name + ": the results of the 1 completed runs",
               {"out/runs.csv", "out/INCOMPLETE", "out/reports/glibc-1.txt"},
               {"out/throughput.svg"},
               {{"out/INCOMPLETE", std::string("interrupted by ") + name + " after 1 of 2 runs"},
                {"out/results.json", "\"complete\": false"}}};
  c.signal = signal_number;
  return c;
}

BoundsCase marked(BoundsCase c) {
  // Adds the places where the mark is shown to readers. The texts name SIGINT and 1 of 2 runs, so
  // this fits only a case made by `interrupted` with that signal.
  c.contains.insert(
      c.contains.end(),
      {{"out/summary.md", "**INCOMPLETE:** interrupted by SIGINT after 1 of 2 runs\n"},
       {"out/report.html",
        "<p class=\"incomplete\" role=\"alert\">Incomplete: "
        "interrupted by SIGINT after 1 of 2 runs.</p>"},
       {"-", "INCOMPLETE: interrupted by SIGINT after 1 of 2 runs\n"},
       {"out/summary.md",
        "- throughput.svg and throughput.png: the comparison was "
        "interrupted"}});
  return c;
}

BoundsCase with_output(BoundsCase c, OutputTarget output) {
  c.output = output;
  return c;
}

BoundsCase told_by(BoundsCase c, int signal_number) {
  // For cases that spell out their own status and messages, which have to agree with the signal:
  // SIGTERM, number 15, goes with 143.
  c.signal = signal_number;
  return c;
}

// Each case meets something that would block for ever. FIFOs are refused with status 2 before any
// output. A hanging dpkg-query is given up after 5 s, well inside the watchdog's 40 s, and the
// comparison still succeeds, without the package's name. A signal during dpkg-query or gnuplot has
// to end both the companion and the program it waits for.
INSTANTIATE_TEST_SUITE_P(
    Blocking, HostileBounds,
    testing::Values(
        BoundsCase{
            "saved report a FIFO",
            {"--out", "{out}", "--program", "/nonexistent/heapsweep", "--report", "win={dir}/fifo"},
            {},
            2,
            "cannot read {dir}/fifo: a FIFO, not a regular file",
            {},
            {"out"},
            {},
            {},
            Earlier::NONE,
            nullptr,
            [](const std::filesystem::path& dir) { mkfifo((dir / "fifo").c_str(), 0600); }},
        BoundsCase{"program whose interpreter is a FIFO",
                   {"--heaps", "glibc", "--runs", "1", "--out", "{out}", "--program",
                    "{dir}/fifo-script.sh"},
                   {},
                   2,
                   "cannot check the heaps' libraries against {dir}/fifo-script.sh's interpreter "
                   "{dir}/fifo: it is not a regular file",
                   {},
                   {"out"},
                   {},
                   {},
                   Earlier::NONE,
                   nullptr,
                   [](const std::filesystem::path& dir) {
                     mkfifo((dir / "fifo").c_str(), 0600);
                     write_script(dir / "fifo-script.sh", "");
                     // `write_script` always names /bin/sh, so the interpreter is swapped
                     // afterwards; the script then begins with "#!" and the FIFO's path.
                     replace_in(dir / "fifo-script.sh", "#!/bin/sh",
                                "#!" + (dir / "fifo").string());
                   }},
        BoundsCase{"dpkg-query hangs",
                   RUN,
                   {"PATH={dir}/dpkg-hangs:{path}"},
                   0,
                   "note: dpkg-query gave no answer within 5 s and was ended",
                   {"out/runs.csv", "out/report.html"},
                   {},
                   {{"out/results.json", "\"complete\": true"}},
                   {{"out/results.json", "\"package\": \"libc6"}}},
        told_by(BoundsCase{"terminated while dpkg-query hangs",
                           RUN,
                           {"PATH={dir}/dpkg-hangs:{path}"},
                           143,
                           "interrupted by SIGTERM: the results of the 0 completed runs",
                           {"out/INCOMPLETE", "out/results.json"},
                           {"out/reports/glibc-1.txt"},
                           {{"out/INCOMPLETE", "interrupted by SIGTERM after 0 of 1 runs"}}},
                SIGTERM),
        told_by(BoundsCase{"interrupted while the charts are drawn",
                           RUN,
                           {"PATH={dir}/gnuplot-hangs:{path}"},
                           130,
                           "interrupted by SIGINT: the results of the 1 completed runs",
                           {"out/INCOMPLETE", "out/runs.csv", "out/report.html"},
                           {"out/throughput.svg"},
                           {{"out/INCOMPLETE", "interrupted by SIGINT while the charts were drawn"},
                            {"out/results.json", "\"complete\": false"},
                            {"out/summary.md",
                             "**INCOMPLETE:** interrupted by SIGINT while the "
                             "charts were drawn"}}},
                SIGINT)),
    NameFromWhat());

// Losing the reader of the output is a failure, status 1, but the results are whole and have to be
// on disk, unmarked. Being ended by a signal keeps the runs made so far and marks them incomplete,
// and that has to hold for each signal listed, not just for Ctrl-C.
INSTANTIATE_TEST_SUITE_P(
    Endings, HostileBounds,
    testing::Values(
        with_output(BoundsCase{"standard output to a closed pipe",
                               RUN,
                               {},
                               1,
                               "cannot write the summary table to standard output: Broken pipe",
                               {"out/throughput.svg", "out/report.html", "out/summary.md"},
                               {},
                               {{"out/results.json", "\"complete\": true"}}},
                    OutputTarget::BROKEN_PIPE),
        [] {
          // The expected message is empty because both outputs go into the pipe, where `head`
          // discards them, so the status and the files are what this case checks.
          BoundsCase c{
              "both outputs to a pipe that takes one line",
              {"--heaps", "glibc", "--runs", "2", "--out", "{out}", "--program",
               "{fakes}/full_report.sh"},
              {},
              1,
              "",
              {"out/runs.csv", "out/reports/glibc-2.txt", "out/report.html", "out/throughput.svg"},
              {"out/INCOMPLETE"},
              {{"out/results.json", "\"complete\": true"}}};
          // `head` leaves after one line, so later writes meet a closed pipe. A pipeline normally
          // gives the status of its last command, which would be that of `head`; `PIPESTATUS[0]`
          // gives the companion's, and being a bash feature it is why the case runs under bash.
          c.shell = "\"$@\" 2>&1 | head -1 >/dev/null; exit ${PIPESTATUS[0]}";
          return c;
        }(),
        marked(interrupted("interrupted by Ctrl-C", SIGINT, "SIGINT")),
        interrupted("hang-up", SIGHUP, "SIGHUP"), interrupted("quit", SIGQUIT, "SIGQUIT"),
        interrupted("user signal 1", SIGUSR1, "SIGUSR1"),
        interrupted("user signal 2", SIGUSR2, "SIGUSR2"), interrupted("alarm", SIGALRM, "SIGALRM"),
        interrupted("CPU time limit", SIGXCPU, "SIGXCPU"),
        interrupted("profiling timer", SIGPROF, "SIGPROF"),
        interrupted("virtual timer", SIGVTALRM, "SIGVTALRM"),
        interrupted("file size limit", SIGXFSZ, "SIGXFSZ"),
        interrupted("pollable event", SIGPOLL, "SIGPOLL"),
        interrupted("power failure", SIGPWR, "SIGPWR")),
    NameFromWhat());

// Tells apart results that are incomplete from those that merely lack a chart. A failed run marks
// every output and gives status 1. Having no gnuplot is only a note with status 0, whereas a
// gnuplot that fails gives status 1, and in both cases the report says why there is no chart. One
// heap alone still gets its throughput chart, but no relative one.
INSTANTIATE_TEST_SUITE_P(
    Marks, HostileBounds,
    testing::Values(
        BoundsCase{
            "run that failed",
            {"--heaps", "glibc", "--runs", "1", "--out", "{out}", "--program", "{fakes}/prints.sh"},
            {"HEAPSWEEP_FAKE_OUTPUT=           1\r\n           2\r\n", "HEAPSWEEP_FAKE_STATUS=3"},
            1,
            "glibc run 1: heapsweep exited with status 3",
            {"out/runs.csv", "out/report.html"},
            {},
            {{"out/summary.md", "**INCOMPLETE:** 1 of the 1 runs failed or timed out"},
             {"out/report.html", "Incomplete: 1 of the 1 runs failed or timed out"},
             {"-", "INCOMPLETE: 1 of the 1 runs failed or timed out"}}},
        BoundsCase{"no gnuplot installed",
                   RUN,
                   {"PATH={dir}/only-cat"},
                   0,
                   "note: no chart is drawn: gnuplot is not installed (Debian's gnuplot-nox "
                   "package)",
                   {"out/runs.csv", "out/report.html", "out/results.json"},
                   {"out/throughput.svg"},
                   {{"-",
                     "not drawn: throughput.svg and throughput.png: no gnuplot is installed "
                     "to draw them (Debian's gnuplot-nox package)"},
                    {"out/summary.md",
                     "## Charts not drawn\n\n- throughput.svg and "
                     "throughput.png: no gnuplot is installed"},
                    {"out/report.html",
                     "No chart was drawn: no gnuplot is installed to draw "
                     "them (Debian&#39;s gnuplot-nox package).</p>"}},
                   {{"out/summary.md", "INCOMPLETE"}}},
        BoundsCase{"gnuplot fails",
                   RUN,
                   {"PATH={dir}/gnuplot-fails:{path}"},
                   1,
                   "no chart: gnuplot exited with status 1: \"cannot draw\\n\"",
                   {"out/runs.csv", "out/report.html"},
                   {"out/throughput.svg"},
                   {{"-",
                     "not drawn: throughput.svg and throughput.png: gnuplot exited with "
                     "status 1"},
                    {"out/report.html", "No chart was drawn: gnuplot exited with status 1"}}},
        BoundsCase{"one heap has no ratio to draw",
                   RUN,
                   {},
                   0,
                   "results in {out}",
                   {"out/throughput.svg"},
                   {"out/relative.svg"},
                   {{"-",
                     "not drawn: relative.svg and relative.png: one heap alone has no speed "
                     "relative to another"},
                    {"out/summary.md", "- relative.svg and relative.png: one heap alone"},
                    {"out/report.html",
                     "No chart was drawn: one heap alone has no speed "
                     "relative to another.</p>"}}}),
    NameFromWhat());

}  // namespace
