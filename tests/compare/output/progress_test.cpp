// The progress of a comparison: its lines, its estimate, and what a terminal and a pipe get.
#include "compare/output/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_names.h"

namespace {

using std::chrono::seconds;

struct LineCase {
  const char* what;
  RunPosition position;
  double elapsed;
  std::optional<double> left;
  const char* plain;
  const char* live;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.what;
}

class ProgressLine : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLine, SaysRunKOfNTheHeapAndTheTime) {
  const LineCase& c = GetParam();
  EXPECT_EQ(plain_progress_line(c.position, c.elapsed), c.plain);
  EXPECT_EQ(live_progress_line(c.position, c.elapsed, c.left), c.live);
}

// The live line picks its unit after rounding: 59.96 s becomes "1 min 00 s", not "60.0 s", and
// 3599.6 s becomes "1 h 00 min". 4.25 prints as 4.2 because it is an exact tie in binary, which
// goes to the even digit. In the name with control bytes, ESC, ], ; and BEL each become a question
// mark, so they cannot act as a command to the terminal. The last row has no known total: it shows
// [41] alone, 5 as a minimum, and no words on the time left.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLine,
    testing::Values(
        LineCase{"first run",
                 {1, 12, "glibc", 1, 3},
                 0.04,
                 std::nullopt,
                 "[1/12] glibc run 1 of 3 (0.0 s elapsed)",
                 "[1/12] glibc run 1 of 3, 0.0 s elapsed, estimating the time left"},
        LineCase{"seconds",
                 {3, 12, "tcmalloc", 3, 3},
                 4.25,
                 17.0,
                 "[3/12] tcmalloc run 3 of 3 (4.2 s elapsed)",
                 "[3/12] tcmalloc run 3 of 3, 4.2 s elapsed, about 17.0 s left"},
        LineCase{"minutes",
                 {10, 36, "jemalloc", 1, 9},
                 59.96,
                 185.4,
                 "[10/36] jemalloc run 1 of 9 (60.0 s elapsed)",
                 "[10/36] jemalloc run 1 of 9, 1 min 00 s elapsed, about 3 min 05 s left"},
        LineCase{"hours",
                 {30, 36, "mimalloc", 7, 9},
                 7260.0,
                 3599.6,
                 "[30/36] mimalloc run 7 of 9 (7260.0 s elapsed)",
                 "[30/36] mimalloc run 7 of 9, 2 h 01 min elapsed, about 1 h 00 min left"},
        LineCase{"a name that would reach the terminal raw",
                 {1, 1, "x\x1b]0;owned\a", 1, 1},
                 0,
                 std::nullopt,
                 "[1/1] x??0?owned? run 1 of 1 (0.0 s elapsed)",
                 "[1/1] x??0?owned? run 1 of 1, 0.0 s elapsed, estimating the time left"},
        LineCase{"rounds under --precision, with the sizes still open",
                 {41, 0, "tcmalloc", 20, 5, false, "open: 256 KiB to 4 MiB (5 sizes)"},
                 12.5,
                 std::nullopt,
                 "[41] tcmalloc run 20 (at least 5), open: 256 KiB to 4 MiB (5 sizes) (12.5 s "
                 "elapsed)",
                 "[41] tcmalloc run 20 (at least 5), open: 256 KiB to 4 MiB (5 sizes), 12.5 s "
                 "elapsed"}),
    NameFromWhat());

// The estimate is the mean time of the finished runs times the runs left: 6.0 s over 3 runs is 2 s
// each, and 9 of 12 remain, so 18 s. With none finished there is no mean, and the result is empty.
TEST(EstimateSecondsLeft, GoesOnAtThePaceOfTheRunsSoFar) {
  EXPECT_EQ(estimate_seconds_left(0, 12, 0.5), std::nullopt) << "no run has finished";
  EXPECT_DOUBLE_EQ(*estimate_seconds_left(1, 4, 10.0), 30.0);
  EXPECT_DOUBLE_EQ(*estimate_seconds_left(3, 12, 6.0), 18.0);
  EXPECT_DOUBLE_EQ(*estimate_seconds_left(12, 12, 60.0), 0.0) << "all done";
}

// A wrapped line could not be rewritten, as \r goes back to the start of the last row only. Ten
// characters therefore need 11 columns; at 10 columns nine are kept.
TEST(FittedToWidth, KeepsTheLastColumnFreeSoTheLineNeverWraps) {
  EXPECT_EQ(fitted_to_width("0123456789", 0), "0123456789") << "width unknown";
  EXPECT_EQ(fitted_to_width("0123456789", 11), "0123456789");
  EXPECT_EQ(fitted_to_width("0123456789", 10), "012345678");
  EXPECT_EQ(fitted_to_width("0123456789", 4), "012");
}

// Two runs four seconds apart, then the end.
void show_two_runs(Progress& progress) {
  // Times are counted from progress.started, not read from a clock, so the elapsed 0.0 and 4.0 s
  // are the same on a slow machine.
  show_run(progress, {1, 2, "glibc", 1, 1}, progress.started);
  show_run(progress, {2, 2, "jemalloc", 1, 1}, progress.started + seconds(4));
  clear_progress(progress);
}

// A terminal that the progress is written to.
class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    const std::optional<PseudoTerminal> ends = open_raw_pseudo_terminal();
    ASSERT_TRUE(ends);
    controller_ = ends->controller;
    stream_ = fdopen(ends->terminal, "w");
    ASSERT_NE(stream_, nullptr);
  }
  // Runs even when SetUp fails partway, so the stream may still be null and the descriptor -1, for
  // which close just returns an error. fclose also closes the terminal end, and comes first, while
  // the controller can still take what it flushes.
  void TearDown() override {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    }
    close(controller_);
  }
  int controller_ = -1;
  std::FILE* stream_ = nullptr;
};

TEST(IsLive, OnATerminalThatKnowsTheEraseSequence) {
  EXPECT_TRUE(is_live(true, "xterm-256color"));
  EXPECT_TRUE(is_live(true, nullptr)) << "TERM unset: the sequence is ECMA-48's, nearly universal";
  EXPECT_FALSE(is_live(true, "dumb"));
  EXPECT_FALSE(is_live(false, "xterm-256color"));
}

TEST_F(Terminal, GetsOneLineRewrittenInPlaceAndClearedAtTheEnd) {
  Progress progress = start_progress(stream_, "xterm");
  EXPECT_TRUE(progress.live);
  show_run(progress, {1, 2, "glibc", 1, 1}, progress.started);
  // Read before the second run is shown, so a line left in the stdio buffer would fail here: the
  // line has to be flushed. \r returns to column one and \x1b[K erases what a longer line left
  // behind.
  EXPECT_EQ(available_bytes(controller_),
            "\r[1/2] glibc run 1 of 1, 0.0 s elapsed, estimating the time left\x1b[K")
      << "shown at once, with no line end";
  show_run(progress, {2, 2, "jemalloc", 1, 1}, progress.started + seconds(4));
  clear_progress(progress);
  // Showing run 2 means that one run has finished, in 4 s, and one is left: 4.0 s to go.
  EXPECT_EQ(available_bytes(controller_),
            "\r[2/2] jemalloc run 1 of 1, 4.0 s elapsed, about 4.0 s left\x1b[K"
            "\r\x1b[K");
  clear_progress(progress);
  EXPECT_EQ(available_bytes(controller_), "") << "cleared once";
}

TEST_F(Terminal, GetsALineNoWiderThanItself) {
  winsize size{};
  // 24 columns leave room for 23 characters, which ends the line at the comma after "1 of 1"; the
  // \r and the erase sequence take no column.
  size.ws_col = 24;
  size.ws_row = 10;
  ASSERT_EQ(ioctl(fileno(stream_), TIOCSWINSZ, &size), 0);
  Progress progress = start_progress(stream_, "xterm");
  show_run(progress, {1, 2, "glibc", 1, 1}, progress.started);
  EXPECT_EQ(available_bytes(controller_), "\r[1/2] glibc run 1 of 1,\x1b[K");
}

TEST(Pipe, GetsThePlainLinePerRunAndNothingToClear) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* stream = fdopen(ends[1], "w");
  ASSERT_NE(stream, nullptr);
  // TERM is a capable one here, so the pipe alone makes the progress plain.
  Progress progress = start_progress(stream, "xterm");
  EXPECT_FALSE(progress.live);
  show_two_runs(progress);
  std::fclose(stream);
  EXPECT_EQ(available_bytes(ends[0]),
            "heapsweep-compare: [1/2] glibc run 1 of 1 (0.0 s elapsed)\n"
            "heapsweep-compare: [2/2] jemalloc run 1 of 1 (4.0 s elapsed)\n");
  close(ends[0]);
}

}  // namespace
