// The probe's answer and what it proves, as a table of answers and the heaps they name.
#include "compare/probe/probe_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace {

// Both paths are pasted into the answers and into the expected messages, so a row's input and the
// text it has to produce cannot drift apart.
const std::string LIBC = "/lib/x86_64-linux-gnu/libc.so.6";
const std::string JEMALLOC = "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2";

// A load line opens a new image, and parse_probe_answer gives back the last one. Here "bound",
// JEMALLOC and "wrap.sh" give way to "looked-up", "/opt/a b/lib.so" and "cat". The exit line
// counts for the image that is open when it comes, which is cat's.
TEST(ProbeAnswer, TheLastImageOfTheProcessCounts) {
  // A shell that replaced itself by cat: the shell never said "exit".
  const ProbeAnswer answer = parse_probe_answer(
      "load bound keeps " + JEMALLOC + "\nname wrap.sh\nload looked-up keeps /opt/a b/lib.so\n" +
      "name cat\nexit\n");
  EXPECT_TRUE(answer.answered);
  EXPECT_TRUE(answer.ended_with_probe);
  EXPECT_EQ(answer.how, "looked-up");
  // The object is everything after the third blank of the load line. It stands last there, because
  // a path may hold blanks itself and could not be told from a following word.
  EXPECT_EQ(answer.object, "/opt/a b/lib.so") << "a path with a space is kept whole";
  EXPECT_EQ(answer.name, "cat");
  EXPECT_EQ(answer.own_peak_kib, 0) << "an exit line of an older probe: no peak";
  const ProbeAnswer with_peak =
      parse_probe_answer("load bound keeps " + JEMALLOC + "\nname heapsweep\nexit 2100224\n");
  EXPECT_TRUE(with_peak.ended_with_probe);
  // The number after "exit" is taken as KiB: 2100224 KiB are 2051 MiB.
  EXPECT_EQ(with_peak.own_peak_kib, 2100224) << "the process's peak at its exit";
}

// Being answered and having ended are two separate facts. A whole load line is enough for the
// first; the second needs an exit line that follows a load line. So a name without an exit leaves
// the image answered but not ended, and an exit on its own gives neither.
TEST(ProbeAnswer, AnImageThatWasReplacedHasNotEnded) {
  const ProbeAnswer answer = parse_probe_answer("load bound keeps " + JEMALLOC + "\nname sh\n");
  EXPECT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ended_with_probe);
  EXPECT_FALSE(parse_probe_answer("").answered);
  EXPECT_FALSE(parse_probe_answer("exit\n").ended_with_probe) << "no load, nothing ended";
  EXPECT_FALSE(parse_probe_answer("load bound\n").answered) << "a cut line proves nothing";
}

// parse_probe_images keeps the images in the order they loaded. In "blocks 16777216 0 0 41" the
// first number is largest_tried, the second handed_over and the fourth trial_faults. The faults
// line gives faults_at_load, and "exit 2048 9000" gives the peak and then own_faults.
TEST(ProbeAnswer, EachImageKeepsItsBlocksReadingsAndFaults) {
  // A shell that started heapsweep by exec: each image said its own.
  const std::vector<ProbeAnswer> images = parse_probe_images(
      "load bound hands-to-c-library " + LIBC +
      "\nblocks 2147483648 2147483648 0 33\nreadings none no-clock-slot\nname sh\nfaults 80\n" +
      "load looked-up keeps " + JEMALLOC +
      "\nblocks 16777216 0 0 41\nreadings readings-77-1\nname heapsweep\nfaults 150\n" +
      "exit 2048 9000\n");
  // An ASSERT, because the lines below index both images and must not run on a shorter list.
  ASSERT_EQ(images.size(), 2U);
  // "none" in the place of a readings name means that there is no file, and the word after it is
  // kept as the reason.
  EXPECT_EQ(images[0].readings, "");
  EXPECT_EQ(images[0].readings_missing, "no-clock-slot");
  EXPECT_EQ(images[0].handed_over, 2147483648ULL);
  EXPECT_FALSE(images[0].ended_with_probe) << "replaced by exec";
  EXPECT_EQ(images[1].readings, "readings-77-1");
  EXPECT_EQ(images[1].largest_tried, 16777216ULL);
  EXPECT_EQ(images[1].handed_over, 0ULL);
  EXPECT_EQ(images[1].trial_faults, 41);
  EXPECT_EQ(images[1].faults_at_load, 150);
  EXPECT_TRUE(images[1].ended_with_probe);
  EXPECT_EQ(images[1].own_faults, 9000);
  // A readings name that leaves the run's folder is no readings file.
  EXPECT_EQ(parse_probe_images("load bound keeps " + JEMALLOC + "\nreadings ../x\n")[0].readings,
            "");
  // A missing fault count reads as -1, while a missing peak reads as 0, so code that uses them has
  // to test each in its own way.
  EXPECT_EQ(parse_probe_answer("load bound keeps " + JEMALLOC + "\nexit 10\n").own_faults, -1)
      << "an exit line without faults";
}

// One row: the probe's text, the heap that was asked for, the program the run has to end in, and
// what proof_problem has to say about them.
struct ProofCase {
  const char* what;
  std::string answer;
  ExpectedHeap heap;
  std::string final_name;
  // True in the table exactly where the answer's object is the library of the heap asked for. The
  // plain glibc rows pass false even when glibc served, as their heap names no library.
  bool is_library;
  std::string problem;  // a part of it; "" for a proof
};

// gtest finds this overload through the namespace of its argument, so it has to stay beside
// ProofCase. Without it a failure would print the row's raw bytes or members instead of its title.
void PrintTo(const ProofCase& c, std::ostream* os) {
  *os << c.what;
}

class Proofs : public testing::TestWithParam<ProofCase> {};

// Runs the text through the parser first and judges the result, so a row covers both steps and can
// fail through either.
TEST_P(Proofs, HoldOrSayWhyNot) {
  const ProofCase& c = GetParam();
  const std::string problem =
      proof_problem(parse_probe_answer(c.answer), c.heap, c.final_name, c.is_library);
  // The empty case needs its own branch: find("") succeeds at position 0 of any string, so a row
  // that expects a proof would pass with any problem at all.
  if (c.problem.empty()) {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// Only the name and the library are given here. Rows that need more spell the heap out: the third
// member is set for a sanitized program, the fourth for a statically linked one, the fifth where
// an earlier run has tried the heap's blocks.
const ExpectedHeap GLIBC = {"glibc", ""};
const ExpectedHeap JE = {"jemalloc", JEMALLOC};

// Several rows come in pairs that differ in one input. The killed run and the "wrap" run both lack
// an exit line, and only the name, equal to the final one or not, decides. The sanitizer's two
// rows share one answer and differ in the heap's third member; the two "tried-before" rows differ
// in the fifth. A new row needs a title of its own, since gtest stops on a test name used twice.
INSTANTIATE_TEST_SUITE_P(
    Answers, Proofs,
    testing::Values(
        ProofCase{"glibc served",
                  "load looked-up hands-to-c-library " + LIBC + "\nname heapsweep\nexit\n", GLIBC,
                  "heapsweep", false, ""},
        ProofCase{"jemalloc served", "load bound keeps " + JEMALLOC + "\nname heapsweep\nexit\n",
                  JE, "heapsweep", true, ""},
        ProofCase{"killed by a signal: the name tells the image",
                  "load bound keeps " + JEMALLOC + "\nname heapsweep\n", JE, "heapsweep", true, ""},
        ProofCase{"no answer", "", GLIBC, "heapsweep", false,
                  "no answer from the probe preloaded with the heap: the program loaded no "
                  "preloaded library (it is statically linked, or a wrapper dropped LD_PRELOAD "
                  "before it started heapsweep)"},
        ProofCase{"no answer from a static program",
                  "",
                  {"glibc", "", false, true},
                  "heapsweep",
                  false,
                  "the program is statically linked, so it loads no preloaded library"},
        ProofCase{"replaced by a program without the probe",
                  "load bound keeps " + JEMALLOC + "\nname wrap\n", JE, "heapsweep", true,
                  "the run ended in heapsweep, which had not loaded the probe"},
        ProofCase{"glibc asked, jemalloc served",
                  "load bound keeps " + JEMALLOC + "\nname heapsweep\nexit\n", GLIBC, "heapsweep",
                  false, "resolved to " + JEMALLOC + ", not the C library's libc.so.6"},
        ProofCase{"jemalloc asked, glibc served",
                  "load bound hands-to-c-library " + LIBC + "\nname heapsweep\nexit\n", JE,
                  "heapsweep", false, "resolved to " + LIBC + ", not " + JEMALLOC},
        ProofCase{"a malloc of the program's own", "load own none /usr/bin/x\nname x\nexit\n",
                  GLIBC, "x", false,
                  "the program /usr/bin/x makes no call to malloc through the loader"},
        ProofCase{"a heap that gives nothing",
                  "load bound gives-nothing " + JEMALLOC + "\nname heapsweep\nexit\n", JE,
                  "heapsweep", true, "gave no block"},
        ProofCase{"a heap that forwards to glibc",
                  "load bound hands-to-c-library " + JEMALLOC + "\nname heapsweep\nexit\n", JE,
                  "heapsweep", true, "hands its blocks to the C library's heap"},
        ProofCase{"a heap that hands its blocks from 32 MiB to glibc",
                  "load bound hands-to-c-library " + JEMALLOC +
                      "\nblocks 2147483648 33554432 0 20\nname heapsweep\nexit\n",
                  JE, "heapsweep", true,
                  "so the run measured glibc, not jemalloc (a block of 33554432 bytes went "
                  "there)"},
        ProofCase{"a heap whose blocks no child could try",
                  "load bound untried " + JEMALLOC + "\nblocks 2147483648 0 0 0\nname heapsweep\n",
                  JE, "heapsweep", true, "could not try the blocks of " + JEMALLOC},
        // The companion asks the first run of each heap for the trial, and later runs that
        // measure no larger block for none.
        ProofCase{"blocks tried by an earlier run of the heap",
                  "load bound tried-before " + JEMALLOC + "\nname heapsweep\nexit\n",
                  {"jemalloc", JEMALLOC, false, false, true},
                  "heapsweep",
                  true,
                  ""},
        ProofCase{"no trial, where no earlier run tried the blocks",
                  "load bound tried-before " + JEMALLOC + "\nname heapsweep\nexit\n", JE,
                  "heapsweep", true,
                  "the probe tried no blocks of " + JEMALLOC +
                      ", though no earlier run of the heap had tried the blocks this one measures"},
        ProofCase{"a sanitized program's glibc runs: the sanitizer's heap",
                  "load bound keeps /usr/lib/x86_64-linux-gnu/libasan.so.8\nname h\nexit\n",
                  {"glibc", "", true},
                  "h",
                  false,
                  ""},
        ProofCase{"the sanitizer's heap in a plain program",
                  "load bound keeps /usr/lib/x86_64-linux-gnu/libasan.so.8\nname h\nexit\n", GLIBC,
                  "h", false, "not the C library's"}),
    NameFromWhat());

}  // namespace
