// heapsweep-compare's rounds under --precision and --up-to, the options that cannot apply, and
// --from reading back exactly what the companion writes, run as a user runs them. Each case
// with its exit status, a message it must print, and the files that must and must not exist
// afterwards, and text that must or must not be in them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

using nlohmann::json;

// Runs the comparison program as a child process for each table row, then checks its exit status,
// messages and files. The test body takes a row through fixed steps: an optional first comparison,
// an optional edit of that comparison's results.json, the run under test, the checks, and an
// optional rebuild from what the run wrote. The steps share nothing but files in one folder per
// case, so their order matters: an edit needs the first comparison's output and a rebuild needs
// the tested run's. The rows come in three groups: reading a folder back, options that are refused
// or only print help, and rounds bounded by precision and time.
struct PrecisionCase {
  // Also gives the case its folder name and its test name, so it must differ between the rows of
  // one instantiation: GoogleTest refuses duplicate test names. Rows fill the fields by position,
  // so a field inserted in the middle would shift the values of the rows below into the wrong
  // places.
  const char* what;
  // May hold placeholders such as {out} and {fakes}. They stay unexpanded in the table because the
  // case folder is only chosen in SetUp, after the rows are built.
  std::vector<std::string> arguments;
  int status;
  std::string message;                    // on standard error ("" for none in particular)
  std::vector<std::string> present = {};  // files under {dir} that must exist afterwards
  std::vector<std::string> absent = {};   // and those that must not
  std::vector<FileText> contains = {};
  std::vector<FileText> lacks = {};
  bool earlier = false;                   // a comparison made first in {earlier}
  // Takes effect only together with `earlier`, since the test applies it inside that branch. It is
  // a plain function pointer, so a lambda given here cannot capture anything.
  void (*edit)(json& results) = nullptr;  // a change to its results.json
  // A check of the results.json in {out}, where one is.
  void (*check)(const json& results) = nullptr;
  std::vector<std::string> state_files = {};  // made empty in {dir} first, for the fakes
  // The rebuild reads {out}, so set this only on a row whose own run leaves a results folder
  // there.
  int rebuilt_status = -1;       // where not -1, --from of {out} into {dir}/again ends with it
  bool preloads_a_heap = false;  // a heap library of the tests' own is preloaded into heapsweep
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrecisionCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const PrecisionCase& c, std::ostream* os) {
  *os << c.what;
}

// Holds the case folder and the two helpers that depend on it. GoogleTest builds a new fixture
// object for each row, so no path carries over from one case to the next.
class HostilePrecisionFrom : public testing::TestWithParam<PrecisionCase> {
 protected:
  void SetUp() override { dir_ = fresh_case_folder("heapsweep-precision-", GetParam().what); }
  // Runs after a failed ASSERT in the test body too, so a failing case leaves no folder to look at
  // afterwards; comment this out to inspect one.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Turns a row's text into what the program sees: "{dir}/again" becomes the folder "again" beside
  // {out} and {earlier}. Used both for arguments and for expected text, so the two sides agree on
  // paths. It names folders without creating them, which lets a row require that {out} does not
  // exist.
  [[nodiscard]] std::string expand(std::string text) const {
    return expanded(std::move(text), {{"{out}", (dir_ / "out").string()},
                                      {"{earlier}", (dir_ / "earlier").string()},
                                      {"{dir}", dir_.string()},
                                      {"{fakes}", HEAPSWEEP_FAKES},
                                      {"{fixtures}", HEAPSWEEP_FIXTURES},
                                      {"{program}", HEAPSWEEP_PROGRAM}});
  }

  // Used for the earlier comparison, the run under test and the rebuild alike, so all three get
  // the same working folder and environment. SetUp must have set dir_ first.
  [[nodiscard]] ProgramResult run_compare(const std::vector<std::string>& arguments) const {
    ProgramRun run;
    run.working_folder = dir_.string();
    for (const std::string& argument : arguments) {
      run.arguments.push_back(expand(argument));
    }
    // The report path is joined from adjacent string literals at compile time, which works only
    // while HEAPSWEEP_FIXTURES is itself a string literal.
    run.environment = {"HEAPSWEEP_FAKE_STATE=" + dir_.string(),
                       "HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"};
    return run_program(HEAPSWEEP_COMPARE, run);
  }

  std::filesystem::path dir_;
};

TEST_P(HostilePrecisionFrom, EndWithTheirStatusMessageAndFiles) {
  const PrecisionCase& c = GetParam();
  // Decided before any process is started; GTEST_SKIP returns from the test body, so none of the
  // steps below run.
  if (c.preloads_a_heap && SANITIZED) {
    GTEST_SKIP() << "a heapsweep built with AddressSanitizer keeps the sanitizer's heap";
  }
  if (c.earlier) {
    // The edits rely on what this makes: runs[0] is the first run of glibc, runs[1] exists as
    // well, and --no-explain means that the format 1 case has to add an explanation itself.
    const ProgramResult made = run_compare(
        {"--heaps", "glibc,huge", "--variant", "huge=glibc:MALLOC_ARENA_MAX=1", "--runs", "2",
         "--no-explain", "--out", "{earlier}", "--program", "{fakes}/full_report.sh"});
    // Fatal, because the edit and the --from run would otherwise fail on a missing folder and hide
    // the real cause.
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
    if (c.edit != nullptr) {
      json document = json::parse(contents_of(dir_ / "earlier" / "results.json"));
      c.edit(document);
      // Removing the file first makes the next line create a new one, so the write does not depend
      // on the old file's permissions.
      std::filesystem::remove(dir_ / "earlier" / "results.json");
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // file before the program under test reads it.
      std::ofstream(dir_ / "earlier" / "results.json") << document.dump(2);
    }
  }
  for (const std::string& file : c.state_files) {
    std::ofstream(dir_ / file).flush();
  }
  const ProgramResult result = run_compare(c.arguments);
  // The lambda hands over expand, so expected messages, file names and texts may use the same
  // placeholders as the arguments.
  expect_end(result, {c.status, {c.message}, c.present, c.absent, c.contains, c.lacks}, dir_,
             [this](const std::string& text) { return expand(text); });
  // A missing results.json skips the check silently. A row with a check must therefore also list
  // "out/results.json" in `present`, as the rows below do, or it could pass without its check
  // having run.
  if (c.check != nullptr && std::filesystem::exists(dir_ / "out" / "results.json")) {
    c.check(json::parse(contents_of(dir_ / "out" / "results.json")));
  }
  // Writes to a second folder, leaving {out} as the input it reads. Only the exit status is
  // compared here.
  if (c.rebuilt_status != -1) {
    const ProgramResult rebuilt = run_compare({"--from", "{out}", "--out", "{dir}/again"});
    EXPECT_EQ(rebuilt.exit_status, c.rebuilt_status) << rebuilt.standard_error;
  }
}

// --from of {earlier} into {out}.
const std::vector<std::string> FROM = {"--from", "{earlier}", "--out", "{out}"};

// Appends to a copy of FROM, so {"--runs", "3"} gives --from {earlier} --out {out} --runs 3.
std::vector<std::string> from_with(std::vector<std::string> more) {
  std::vector<std::string> arguments = FROM;
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// A --from case whose folder was edited: refused with status 2 and `message`, nothing written.
PrecisionCase refused_folder(const char* what, void (*edit)(json&), std::string message) {
  // Listing "out" as absent demands more than an empty result: the refusal has to come before the
  // output folder is created.
  PrecisionCase c{what, FROM, 2, std::move(message), {}, {"out"}};
  c.earlier = true;
  c.edit = edit;
  return c;
}

// A --from case given an option that does not apply to it.
PrecisionCase refused_with_from(const char* what, std::vector<std::string> more,
                                const std::string& option) {
  // The earlier folder is left unedited, so the added option is the only reason to refuse.
  // `option` is passed apart from `more` because `more` also holds the option's value: "--runs"
  // begins the message, while "3" does not appear in it.
  PrecisionCase c{what, from_with(std::move(more)),
                  2,    option + " does not apply to --from, which runs nothing",
                  {},   {"out"}};
  c.earlier = true;
  return c;
}

// First come options that clash with --from, then single damaged values, then folders that must be
// accepted. The damaged values are chosen to look plausible if handled carelessly: 4294967301 is
// 2^32+5 and would become 5 when cut to 32 bits, and 3000000 lies between the powers of two
// 2097152 and 4194304. Rows that set fields beyond the positional ones are built by lambdas called
// on the spot.
INSTANTIATE_TEST_SUITE_P(
    FromReadsWhatItWrites, HostilePrecisionFrom,
    testing::Values(
        refused_with_from("from with precision", {"--precision", "5"}, "--precision"),
        refused_with_from("from with up-to", {"--up-to", "4MiB"}, "--up-to"),
        refused_with_from("from with heaps", {"--heaps", "glibc"}, "--heaps"),
        refused_with_from("from with report", {"--report", "x={fixtures}/full_report.txt"},
                          "--report"),
        refused_with_from("from with program", {"--program", "{program}"}, "--program"),
        refused_with_from("from with runs", {"--runs", "3"}, "--runs"),
        refused_folder(
            "a count of 2^32+5 rounds", [](json& d) { d["rounds"]["rounds"] = 4294967301ULL; },
            "\"rounds\": 4294967301 is out of range"),
        refused_folder(
            "a fraction of a size", [](json& d) { d["runs"][0]["up_to"] = 4194304.5; },
            "\"up_to\": \"4194304.5\" where a whole number belongs"),
        refused_folder(
            "a size no command line gives", [](json& d) { d["runs"][0]["up_to"] = 3000000; },
            "up_to is no size a command line could give"),
        refused_folder(
            "a run's time that overflows any sum",
            [](json& d) { d["runs"][0]["resources"]["wall_seconds"] = 1e300; },
            "wall_seconds 1000000"),
        refused_folder(
            "a precision no command line gives",
            [](json& d) { d["rounds"]["precision_percent"] = 400.0; },
            "rounds: not a command line's: --precision takes a percentage"),
        refused_folder(
            "format 1 with an explanation",
            [](json& d) {
              // With "rounds", "up_to" and "cycle_ns" taken out, "explanation" is left as the key
              // to refuse, so the message cannot be about one of the others.
              d["format_version"] = 1;
              d.erase("rounds");
              for (json& run : d["runs"]) {
                run.erase("up_to");
                run.erase("cycle_ns");
              }
              // The JSON library reads a braced list of pairs that each start with a string as an
              // object. The empty lists are spelled json::array() so that they are arrays and not
              // null.
              d["explanation"] = {
                  {"time_step_us", 1}, {"notes", json::array()}, {"heaps", json::array()}};
            },
            "the key \"explanation\", which format_version 1 does not have (it came with 2)"),
        refused_folder(
            "format 2 with cycles", [](json& d) { d["format_version"] = 2; },
            "a run: the key \"cycle_ns\", which format_version 2 does not have (it came with 3)"),
        refused_folder(
            "an unknown key", [](json& d) { d["verdicts_v2"] = json::array(); },
            "the key \"verdicts_v2\", which no results.json of this command has"),
        refused_folder(
            "an unknown key in a run", [](json& d) { d["runs"][1]["cycles"] = json::array(); },
            "a run: the key \"cycles\", which no results.json of this command has"),
        refused_folder(
            "cycles that do not match the report's lines",
            [](json& d) { d["runs"][0]["cycle_ns"] = json::array({100.5}); },
            "run 1 of glibc: cycle_ns holds 1 values where its report has"),
        refused_folder(
            "a negative cycle",
            [](json& d) {
              // One value per report line, because an array of another length is refused for its
              // length, as in the case above, and the sign would never be looked at.
              json cycles = json::array();
              for (std::size_t i = 0; i < d["runs"][0]["lines"].size(); ++i) {
                cycles.push_back(-1.5);
              }
              d["runs"][0]["cycle_ns"] = cycles;
            },
            "\"cycle_ns\": the negative number"),
        refused_folder(
            "a cycle that is text",
            [](json& d) {
              // Again as many values as lines, so that the type of the value is what gets refused.
              // The expected message shows the value as JSON, with its quotes.
              json cycles = json::array();
              for (std::size_t i = 0; i < d["runs"][0]["lines"].size(); ++i) {
                cycles.push_back("fast");
              }
              d["runs"][0]["cycle_ns"] = cycles;
            },
            "cycle_ns holds \"\\\"fast\\\"\", not a time in nanoseconds"),
        [] {
          // Un-rounded cycles, read back and written again: in results.json and runs.csv.
          PrecisionCase c{
              "cycles carried through a rebuild",
              FROM,
              0,
              "rebuilt in",
              {"out/results.json", "out/runs.csv"},
              {"out/INCOMPLETE"},
              {{"out/runs.csv", "heap,run,block_size,ticks,mb_per_s,refused,cycle_ns\n"},
               {"out/runs.csv", "\nglibc,1,1,,,0,1234.5\n"},
               {"out/runs.csv", "\nglibc,1,2,,,0,\n"}}};
          c.earlier = true;
          c.edit = [](json& d) {
            // The first line gets a time with a fraction that rounding would lose; the others get
            // null, which keeps the array as long as the report's lines. In runs.csv a null
            // becomes an empty last field, as in "glibc,1,2,,,0,".
            json cycles = json::array({1234.5});
            for (std::size_t i = 1; i < d["runs"][0]["lines"].size(); ++i) {
              cycles.push_back(nullptr);
            }
            d["runs"][0]["cycle_ns"] = cycles;
          };
          c.check = [](const json& d) {
            EXPECT_EQ(d["format_version"], 3);
            // An exact comparison works here because 1234.5 has an exact binary representation.
            EXPECT_EQ(d["runs"][0]["cycle_ns"][0], 1234.5);
            EXPECT_TRUE(d["runs"][0]["cycle_ns"][1].is_null());
            // Only runs[0] was edited, so this shows that its times do not spill over into another
            // run.
            EXPECT_TRUE(d["runs"][1]["cycle_ns"].is_null()) << "a run without cycles has none";
          };
          return c;
        }(),
        [] {
          // A folder of format 2, from before the cycles: read, the tick figures standing.
          PrecisionCase c{
              "a folder from before the cycles", FROM, 0, "rebuilt in", {"out/results.json"}};
          c.earlier = true;
          c.edit = [](json& d) {
            // The version and the key have to change together: lowering the version alone is the
            // "format 2 with cycles" case, which is refused.
            d["format_version"] = 2;
            for (json& run : d["runs"]) {
              run.erase("cycle_ns");
            }
          };
          c.check = [](const json& d) {
            for (const json& run : d["runs"]) {
              // Requires the key to be written with a null value, not left out: operator[] on a
              // const json object may only be used with a key that exists.
              EXPECT_TRUE(run["cycle_ns"].is_null());
            }
          };
          return c;
        }(),
        [] {
          // The object malloc came from, as anyone could write it: no raw control character
          // reaches the page.
          PrecisionCase c{"control characters in malloc_from",
                          FROM,
                          0,
                          "rebuilt in",
                          {"out/report.html"},
                          {},
                          {},
                          {{"out/report.html", "\x1b[2J"}}};
          c.earlier = true;
          c.edit = [](json& d) {
            d["context"]["heaps"][0]["malloc_from"] = "/lib/libc\x1b[2J\x07.so.6";
          };
          return c;
        }()),
    [](const testing::TestParamInfo<PrecisionCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameterized test's name,
      // while the descriptions hold spaces and signs such as "2^32+5".
      return test_name_from(info.param.what);
    });

// No earlier comparison is made for these rows, as the command line alone decides the outcome. The
// doubled units would slip past a power-of-two test if their factors were simply multiplied:
// 1GiBMiB would give 2^50 and 2MiBKiB 2^31, both powers of two. In the help row each text starts
// with a newline, so a status has to begin its own line.
INSTANTIATE_TEST_SUITE_P(
    OptionsThatCannotApply, HostilePrecisionFrom,
    testing::Values(
        PrecisionCase{"up-to with two units",
                      {"--up-to", "1GiBMiB", "--out", "{out}"},
                      2,
                      "--up-to takes a block size that is a power of two",
                      {},
                      {"out"}},
        PrecisionCase{"up-to with KiB after MiB",
                      {"--up-to", "2MiBKiB", "--out", "{out}"},
                      2,
                      "not \"2MiBKiB\"",
                      {},
                      {"out"}},
        PrecisionCase{"precision with only saved reports",
                      {"--report", "a={fixtures}/full_report.txt", "--report",
                       "b={fixtures}/full_report.txt", "--precision", "5", "--out", "{out}"},
                      2,
                      "--precision shapes the runs made here, and with only --report sources "
                      "nothing is run",
                      {},
                      {"out"}},
        PrecisionCase{"up-to with only saved reports",
                      {"--report", "a={fixtures}/full_report.txt", "--report",
                       "b={fixtures}/full_report.txt", "--up-to", "4MiB", "--out", "{out}"},
                      2,
                      "--up-to shapes the runs made here",
                      {},
                      {"out"}},
        PrecisionCase{"help lists every exit status",
                      {"--help"},
                      0,
                      "",
                      {},
                      {},
                      {{"-", "\n  0    every run"},
                       {"-", "\n  1    a run failed"},
                       {"-", "\n  2    the command line"},
                       {"-", "\n  3    --from rebuilt a comparison marked incomplete"},
                       {"-", "\n  128+N  signal N ended the comparison"}}}),
    [](const testing::TestParamInfo<PrecisionCase>& info) {
      return test_name_from(info.param.what);
    });

// These rows take real time and depend on the machine's speed, so their checks use wide bounds
// instead of exact counts or durations.
INSTANTIATE_TEST_SUITE_P(
    RoundsThatTellTheTruth, HostilePrecisionFrom,
    testing::Values(
        [] {
          // A heap alone: its own geometric mean's interval is the target. Whether 20 s bring
          // every size within +-5% depends on the machine, so either ending is right; what
          // matters is that every size is measured and none called refused.
          PrecisionCase c{
              "a heap alone under precision",
              {"--heaps", "glibc", "--up-to", "4MiB", "--precision", "5", "--runs", "4",
               "--max-time", "20s", "--no-explain", "--out", "{out}", "--program", "{program}"},
              0,
              "within +-5%",
              {"out/results.json"},
              {"out/INCOMPLETE"},
              {},
              {}};
          c.check = [](const json& d) {
            // The powers of two from 1 byte to 4 MiB are 2^0 to 2^22, which makes 23 sizes. ASSERT
            // leaves only this lambda, not the test body that called it.
            ASSERT_EQ(d["rounds"]["sizes"].size(), 23U);
            for (const json& size : d["rounds"]["sizes"]) {
              EXPECT_NE(size["state"], "refused") << size;
              EXPECT_GT(size["runs"].get<int>(), 0) << size;
            }
          };
          return c;
        }(),
        [] {
          // --runs 1: one round shows no spread; the rule decides from two.
          PrecisionCase c{"precision with one run",
                          {"--heaps", "glibc,huge", "--variant", "huge=glibc:MALLOC_ARENA_MAX=1",
                           "--runs", "1", "--precision", "10", "--max-time", "20s", "--no-explain",
                           "--out", "{out}", "--program", "{fakes}/full_report.sh"},
                          0,
                          "within +-10%: ",
                          {"out/results.json"},
                          {},
                          {},
                          {{"", "after 1 rounds"}, {"", "gives no verdict at any size"}}};
          // Although --runs is 1, at least four rounds must have been made: under --precision that
          // number does not cap the rounds.
          c.check = [](const json& d) { EXPECT_GE(d["rounds"]["rounds"].get<int>(), 4); };
          return c;
        }(),
        [] {
          // Saved reports' fixed runs bound the interval: the rounds stop when more runs here
          // cannot narrow it, long before the time is up, and list no size beyond --up-to.
          PrecisionCase c{"precision beside saved reports",
                          {"--heaps",      "glibc",
                           "--report",     "saved={fixtures}/full_report.txt",
                           "--report",     "saved={fixtures}/full_report.txt",
                           "--report",     "saved={fixtures}/full_report.txt",
                           "--report",     "saved={fixtures}/full_report.txt",
                           "--up-to",      "4MiB",
                           "--precision",  "5",
                           "--runs",       "4",
                           "--max-time",   "60s",
                           "--no-explain", "--out",
                           "{out}",        "--program",
                           "{program}"},
                          0,
                          "cannot get there with more runs here: reports saved elsewhere, whose "
                          "runs are all in",
                          {"out/results.json"},
                          {},
                          {},
                          {{"", "the time of --max-time is up"}}};
          c.check = [](const json& d) {
            // The reason for stopping is checked as well as the duration, since a run could also
            // end early for another reason.
            EXPECT_EQ(d["rounds"]["stopped"], "out of reach");
            // Half of the 60 s allowed, so staying below it shows that the time limit did not end
            // the rounds.
            EXPECT_LT(d["rounds"]["seconds"].get<double>(), 30);
            for (const json& size : d["rounds"]["sizes"]) {
              // The 4 is made 64 bits wide before the shift, giving 4194304. The bound is
              // inclusive, as --up-to 4MiB still measures 4 MiB itself.
              EXPECT_LE(size["block_size"].get<std::uint64_t>(), std::uint64_t{4} << 20);
            }
          };
          return c;
        }(),
        [] {
          // Runs of the whole sweep take seconds: --max-time 1 ends after about a round, not
          // after the --runs 10 rounds.
          PrecisionCase c{"a short max-time with slow runs",
                          {"--heaps", "glibc,huge", "--variant", "huge=glibc:MALLOC_ARENA_MAX=1",
                           "--precision", "10", "--max-time", "1", "--no-explain", "--out", "{out}",
                           "--program", "{fakes}/slow_report.sh"},
                          0,
                          "the time of --max-time is up after ",
                          {"out/results.json"}};
          c.check = [](const json& d) {
            // More than the one second asked for, which leaves room for a round already under way
            // to finish.
            EXPECT_LT(d["rounds"]["seconds"].get<double>(), 3.5);
            EXPECT_LT(d["rounds"]["rounds"].get<int>(), 4);
          };
          // Status 3 is for rebuilding a comparison marked incomplete, so 0 here shows that
          // running out of --max-time does not count as incomplete.
          c.rebuilt_status = 0;
          return c;
        }()),
    [](const testing::TestParamInfo<PrecisionCase>& info) {
      return test_name_from(info.param.what);
    });

}  // namespace
