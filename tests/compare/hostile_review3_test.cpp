// --from of a results.json that the companion itself could have written, and of ones edited
// just past what it writes: each case with the status, a message and whether the new folder
// exists afterwards. The earlier folder comes from the fake heapsweep (two heaps, two runs and
// a warm-up each); each case changes its results.json as a real comparison's would differ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/context/system_reads.h"
#include "tests/support/hostile_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_names.h"

namespace {

using nlohmann::json;

struct FromCase {
  const char* what;
  void (*edit)(json& results);
  int status;
  std::string message;  // on standard error
  bool rebuilt;         // whether the new folder exists afterwards
};

void PrintTo(const FromCase& c, std::ostream* os) {
  *os << c.what;
}

// One cycle of an explaining run, as the writer gives it, at `block_size`.
json cycle(int block_size) {
  const json calls = {{"bytes", 4096}, {"calls", 1}};
  return {{"block_size", block_size},
          {"minor_faults", 0},
          {"major_faults", 0},
          {"voluntary_switches", 0},
          {"involuntary_switches", 0},
          {"user_us", 3},
          {"system_us", 0},
          {"mmap", calls},
          {"munmap", calls},
          {"madvise", calls},
          {"mremap", calls},
          {"brk", calls}};
}

// An explanation of glibc, two cycles long, whose first cycle `change` alters.
void explained(json& d, void (*change)(json& cycle)) {
  json one = cycle(1);
  change(one);
  const json run = {{"wall_seconds", 0.5},     {"user_seconds", 0.1},      {"system_seconds", 0.2},
                    {"peak_rss_kib", 1000},    {"minor_faults", 10},       {"major_faults", 0},
                    {"voluntary_switches", 1}, {"involuntary_switches", 1}};
  d["explanation"] = {{"time_step_us", 1.0},
                      {"notes", json::array()},
                      {"heaps", {{{"heap", "glibc"}, {"run", run}, {"cycles", {one, cycle(2)}}}}}};
}

class HostileReview3 : public testing::TestWithParam<FromCase> {
 protected:
  void SetUp() override { dir_ = fresh_case_folder("heapsweep-review3-", GetParam().what); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_P(HostileReview3, FromEndsWithItsStatusAndMessage) {
  const FromCase& c = GetParam();
  const std::filesystem::path earlier = dir_ / "earlier";
  ProgramRun make;
  make.arguments = {"--heaps",   "glibc,huge",
                    "--variant", "huge=glibc:MALLOC_ARENA_MAX=1",
                    "--runs",    "2",
                    "--warmup",  "1",
                    "--out",     earlier.string(),
                    "--program", std::string(HEAPSWEEP_FAKES) + "/full_report.sh"};
  make.environment = {"HEAPSWEEP_FAKE_REPORT=" HEAPSWEEP_FIXTURES "/full_report.txt"};
  const ProgramResult made = run_program(HEAPSWEEP_COMPARE, make);
  ASSERT_EQ(made.exit_status, 0) << made.standard_error;
  json document = json::parse(contents_of(earlier / "results.json"));
  c.edit(document);
  std::ofstream(earlier / "results.json", std::ios::trunc) << document.dump(2) << "\n";

  ProgramRun from;
  from.arguments = {"--from", earlier.string(), "--out", (dir_ / "out").string()};
  const ProgramResult result = run_program(HEAPSWEEP_COMPARE, from);
  expect_end(result, {c.status, {c.message}}, dir_, [](const std::string& text) { return text; });
  EXPECT_EQ(std::filesystem::exists(dir_ / "out"), c.rebuilt);
}

INSTANTIATE_TEST_SUITE_P(
    WhatTheWriterWrites, HostileReview3,
    testing::Values(
        // Welch's t is negative whenever the heap's log ratio is: half of all verdicts.
        FromCase{"negative t of a verdict",
                 [](json& d) { d["verdicts"][0]["sizes"][0]["t"] = -2.5; }, 0, "rebuilt in", true},
        FromCase{"negative mean in the summary",
                 [](json& d) {
                   d["summary"][0]["mean_ticks"] = {{"low", -1.5}};
                 },
                 0, "rebuilt in", true},
        // Read whole and rebuilt. Its two cycles fault in no page, so the explain chart has
        // nothing to draw: a note, not a fault (gnuplot's "no valid points" once made it 1).
        FromCase{"an explanation as the writer gives it",
                 [](json& d) { explained(d, [](json&) {}); }, 0, "rebuilt in", true},
        // The explaining run's switches are its own less the tracer's stops: a difference.
        FromCase{"negative switches of an explained cycle",
                 [](json& d) { explained(d, [](json& one) { one["voluntary_switches"] = -2; }); },
                 0, "rebuilt in", true}));

INSTANTIATE_TEST_SUITE_P(
    JustPastIt, HostileReview3,
    testing::Values(
        // Each heap costs a rebuild some 180 KB and its results.json some 20 KB, whatever its
        // runs: 6000 heaps in 2.5 MB took 1 GB, and 3100 would write a results.json over the
        // 64 MiB that --from reads.
        // 20,000 saved reports in 4 s made a results.json of 72 MB that the companion wrote and
        // called "larger than any results.json this command writes": the bound is --from's own.
        FromCase{"results.json beyond 64 MiB",
                 [](json& d) { d["padding"] = std::string(std::size_t{65} << 20U, 'a'); }, 2,
                 "results.json: larger than the 64 MiB that --from reads", false},
        FromCase{"more heaps than a rebuild holds",
                 [](json& d) {
                   const json variant = d["context"]["heaps"][1];
                   for (int i = 0; i < 1024; ++i) {
                     json more = variant;
                     more["name"] = std::string(1, 'h').append(std::to_string(i));
                     d["context"]["heaps"].push_back(more);
                   }
                   d["complete"] = false;
                 },
                 2, "1026 heaps, where a comparison has at most 1024", false},
        FromCase{"explained calls as a fraction",
                 [](json& d) { explained(d, [](json& one) { one["mmap"]["calls"] = 1.5; }); }, 2,
                 "\"calls\": \"1.5\" where a whole number belongs", false},
        FromCase{"explained bytes as 1e20",
                 [](json& d) { explained(d, [](json& one) { one["brk"]["bytes"] = 1e20; }); }, 2,
                 "\"bytes\": \"1e+20\" where a whole number belongs", false},
        FromCase{"explained user time beyond 64 bits",
                 [](json& d) {
                   explained(d, [](json& one) { one["user_us"] = 18446744073709551615U; });
                 },
                 2, "\"user_us\": 18446744073709551615 is out of range", false},
        FromCase{"negative run wall time",
                 [](json& d) { d["runs"][0]["resources"]["wall_seconds"] = -1.5; }, 2,
                 "\"wall_seconds\": the negative number \"-1.5\"", false},
        FromCase{"negative faults of a run",
                 [](json& d) { d["runs"][0]["resources"]["minor_faults"] = -3; }, 2,
                 "\"minor_faults\": the negative number -3", false}));

// The program hashed for the context may have been swapped for a device since it was checked:
// /dev/zero never ends, and no interrupt was looked at while it was read.
TEST(HostileReview3Digest, HashesNoDevice) {
  EXPECT_FALSE(digest_file("/dev/zero").has_value());
}

}  // namespace
