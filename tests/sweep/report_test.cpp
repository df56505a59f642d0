#include "sweep/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sweep/throughput.h"
#include "tests/support/captured_stream.h"

namespace {

// A line of the report, with the rate and throughput behind it where they are known exactly.
struct TimedLine {
  std::uint32_t block_size;
  std::int32_t elapsed_ticks;
  const char* line;  // the whole line before its line end
  std::optional<float> rate;
  std::optional<double> throughput;
};

void PrintTo(const TimedLine& c, std::ostream* os) {
  *os << '"' << c.line << '"';
}

// The worked examples and the cases where the precision or the rounding of a step shows.
const TimedLine TIMED_LINES[] = {
    {1048576, 3, "     1048576      3.00 CLOCKS      333 MB/sec", 349525.34375F, 333.3333432674408},
    {16777216, 7, "    16777216      7.00 CLOCKS     2286 MB/sec", 2396745.25F, 2285.7143878936768},
    {2147483648U, 1234, "  2147483648   1234.00 CLOCKS     1660 MB/sec", 1740262.25F,
     1659.6434116363525},
    // The fastest line there can be: no overflow, no exponent notation.
    {2147483648U, 1, "  2147483648      1.00 CLOCKS  2048000 MB/sec", 2147483648.0F, 2048000.0},
    // An exact half is rounded up, where printf alone would round 62.5 to 62.
    {65536, 1, "       65536      1.00 CLOCKS       63 MB/sec", 65536.0F, 62.5},
    {131072, 2, "      131072      2.00 CLOCKS       63 MB/sec", 65536.0F, 62.5},
    {2147483648U, 32768, "  2147483648  32768.00 CLOCKS       63 MB/sec", 65536.0F, 62.5},
    {8, 1, "           8      1.00 CLOCKS        0 MB/sec", 8.0F, 0.00762939453125},
    // The elapsed value is single precision: 16,777,217 ticks become 16,777,216 and 16,777,219
    // become 16,777,220 (ties to even). A time column wider than 8 characters widens the line.
    {2147483648U, 16777217, "  2147483648  16777216.00 CLOCKS        0 MB/sec", 128.0F,
     0.1220703125},
    {1, 16777219, "           1  16777220.00 CLOCKS        0 MB/sec", std::nullopt, std::nullopt},
    {2147483648U, 2147483647, "  2147483648  2147483648.00 CLOCKS        0 MB/sec", 1.0F,
     0.00095367431640625},
    // No positive time: the size column alone.
    {1, 0, "           1", std::nullopt, std::nullopt},
    {4096, -1, "        4096", std::nullopt, std::nullopt},
    {2147483648U, INT32_MIN, "  2147483648", std::nullopt, std::nullopt},
};

class ReportLine : public testing::TestWithParam<TimedLine> {};

TEST_P(ReportLine, IsWrittenInTwoPiecesWithTheExpectedBytes) {
  const TimedLine& c = GetParam();
  const std::string size_column =
      bytes_written_by([&](std::FILE* out) { report_size(out, c.block_size); });
  const std::string rest =
      bytes_written_by([&](std::FILE* out) { report_timing(out, c.block_size, c.elapsed_ticks); });

  EXPECT_EQ(size_column, std::string(c.line, 12));
  EXPECT_EQ(size_column + rest, std::string(c.line) + "\n");
}

class ReportArithmetic : public testing::TestWithParam<TimedLine> {};

TEST_P(ReportArithmetic, KeepsTheStatedPrecisionAtEveryStep) {
  const TimedLine& c = GetParam();
  const float rate = bytes_per_tick(c.block_size, elapsed_value(c.elapsed_ticks));
  EXPECT_EQ(rate, *c.rate);
  EXPECT_EQ(megabytes_per_second(rate), *c.throughput);
}

std::string line_name(const testing::TestParamInfo<TimedLine>& info) {
  const std::int64_t ticks = info.param.elapsed_ticks;
  return "Size" + std::to_string(info.param.block_size) + "Ticks" +
         (ticks < 0 ? "Minus" + std::to_string(-ticks) : std::to_string(ticks));
}

std::vector<TimedLine> lines_with_known_rates() {
  std::vector<TimedLine> known;
  for (const TimedLine& line : TIMED_LINES) {
    if (line.rate && line.throughput) {
      known.push_back(line);
    }
  }
  return known;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportLine, testing::ValuesIn(TIMED_LINES), line_name);
INSTANTIATE_TEST_SUITE_P(Cases, ReportArithmetic, testing::ValuesIn(lines_with_known_rates()),
                         line_name);

TEST(Rounding, RoundsAnExactHalfUpAndEverythingElseToNearest) {
  EXPECT_EQ(rounded_half_up(62.5), 63.0);
  EXPECT_EQ(rounded_half_up(0.5), 1.0);
  EXPECT_EQ(rounded_half_up(2.5), 3.0);
  EXPECT_EQ(rounded_half_up(62.499999999), 62.0);
  EXPECT_EQ(rounded_half_up(62.500000001), 63.0);
  EXPECT_EQ(rounded_half_up(0.00762939453125), 0.0);
}

class RefusalLine : public testing::TestWithParam<int> {};

TEST_P(RefusalLine, ClosesTheSizeLineAndCarriesErrnoAndItsText) {
  const int error_number = GetParam();
  const std::string bytes = bytes_written_by([&](std::FILE* out) {
    report_size(out, 1);
    errno = error_number;
    report_refusal(out);
    EXPECT_EQ(errno, error_number) << "the report neither sets nor clears errno";
  });
  EXPECT_EQ(bytes, "           1\nmalloc(): #" + std::to_string(error_number) + ". " +
                       std::strerror(error_number) + "\n");
}

// ENOMEM is what a refusing heap usually leaves; 0 is what a heap that sets nothing leaves.
INSTANTIATE_TEST_SUITE_P(ErrorNumbers, RefusalLine, testing::Values(ENOMEM, 0, ENOSPC, EPIPE));

}  // namespace
