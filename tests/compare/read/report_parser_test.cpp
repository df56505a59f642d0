// The report reader against reports that heapsweep really wrote.
#include "compare/read/report_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "tests/support/test_names.h"

namespace {

// Binary mode keeps the CR LF line ends, which the parser checks, on platforms where text mode
// would turn them into LF. The stream-buffer iterators copy every byte, blanks included. A file
// that cannot be opened fails the expectation and yields an empty string, and the caller carries
// on with that.
std::string fixture(const std::string& name) {
  std::ifstream file(std::string(HEAPSWEEP_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The line at index i has to be of 2^i bytes: index 0 is 1 and index 31 is 2147483648. A report
// without lines passes, so callers check the count or the last size as well.
void expect_doubling_sizes(const ParsedReport& report) {
  for (std::size_t i = 0; i < report.lines.size(); ++i) {
    EXPECT_EQ(report.lines[i].block_size, std::uint64_t{1} << i);
  }
}

TEST(ReportParser, ReadsAFullReport) {
  const ParsedReport report = parse_report(fixture("full_report.txt"));
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  EXPECT_EQ(report.unterminated, "");
  // 32 sizes, from 2^0 to 2^31. It is an ASSERT because index 30 is read below.
  ASSERT_EQ(report.lines.size(), 32U);
  expect_doubling_sizes(report);
  EXPECT_FALSE(report.refusal.has_value());
  // "           1" and "  1073741824    650.00 CLOCKS     1575 MB/sec"
  EXPECT_FALSE(report.lines[0].ticks.has_value());
  // Comparing the optional with a number also checks that it is there, as an empty one equals no
  // number. "650.00" is read as 650 whole ticks.
  EXPECT_EQ(report.lines[30].ticks, 650U);
  // The figure agrees with the line's other columns: 1024 MiB times 1000 over 650 ticks is 1575.4.
  EXPECT_EQ(report.lines[30].megabytes_per_second, 1575U);
}

// Lines with no time stay valid, and their two columns are absent instead of 0, because 0 MB/sec
// is a figure that a timed line can carry.
TEST(ReportParser, ReadsSizeOnlyLines) {
  const ParsedReport report = parse_report(fixture("frozen_clock_report.txt"));
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  ASSERT_EQ(report.lines.size(), 32U);
  for (const ReportLine& line : report.lines) {
    EXPECT_FALSE(line.ticks.has_value());
    EXPECT_FALSE(line.megabytes_per_second.has_value());
  }
}

struct RefusedReport {
  const char* fixture;
  std::uint64_t refused_block_size;
  const char* refusal;
};

void PrintTo(const RefusedReport& c, std::ostream* os) {
  *os << c.fixture;
}

class RefusedReports : public testing::TestWithParam<RefusedReport> {};

TEST_P(RefusedReports, SeparateTheRefusedSizeFromTheCompletedOnes) {
  const ParsedReport report = parse_report(fixture(GetParam().fixture));
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  // The refused size is kept out of `lines`, which holds completed sizes only. Both this and the
  // refusal text are optionals, so a report read without a refusal fails here too.
  EXPECT_EQ(report.refused_block_size, GetParam().refused_block_size);
  EXPECT_EQ(report.refusal, GetParam().refusal);
  expect_doubling_sizes(report);
  // The refusal comes at the size right after the last completed one: 134217728 is done and
  // 268435456 refused in the first fixture.
  EXPECT_EQ(report.lines.back().block_size * 2, GetParam().refused_block_size);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RefusedReports,
                         testing::Values(RefusedReport{"refused_report.txt", 268435456,
                                                       "malloc(): #12. Cannot allocate memory"},
                                         RefusedReport{"windows_report.txt", 1073741824,
                                                       "malloc(): #12. Cannot allocate memory"}),
                         [](const testing::TestParamInfo<RefusedReport>& info) {
                           // The name depends on the position, so the order of the two rows
                           // matters. A third row would be called WindowsUnderWine again, and
                           // gtest accepts no name twice.
                           return info.index == 0 ? std::string("Linux")
                                                  : std::string("WindowsUnderWine");
                         });

// Changes the first match only, in a copy, so the caller's text stays whole. A `from` that is not
// in the text fails the expectation, and then replace() throws out_of_range; a row can therefore
// not pass on an undamaged report by mistake.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  return text.replace(at, from.size(), to);
}

struct Damage {
  const char* what;
  std::string report;
  std::string problem;
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.what;
}

class DamagedReports : public testing::TestWithParam<Damage> {};

TEST_P(DamagedReports, AreRefusedWithTheOffendingLineQuoted) {
  const ParsedReport report = parse_report(GetParam().report);
  // One damage gives one problem, even where it touches two lines or leaves a gap in the sizes
  // after it. The text is compared whole, quotes and escapes included.
  ASSERT_EQ(report.problems.size(), 1U);
  EXPECT_EQ(report.problems[0], GetParam().problem);
}

// Read once before main and shared by the tables below. gtest calls their generators later, when
// it registers the tests, so the text is there by then.
const std::string FULL = fixture("full_report.txt");

// Lines are split at CR LF, so a bare LF joins two of them: the row of 16 is quoted together with
// the 32 that follows. Long quotes are cut: two joined lines of 45 characters, each with its LF,
// are 92 bytes, of which the first 60 are shown before the dots. A throughput of 1576 is refused
// for 650 ticks because the quotient is 1575.4, and a time of 0 ticks gives no quotient at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedReports,
    testing::Values(
        Damage{"a word changed", replaced(FULL, "650.00 CLOCKS", "650.00 CLOCK"),
               "not a report line: \"  1073741824    650.00 CLOCK     1575 MB/sec\""},
        Damage{"a column too narrow", replaced(FULL, "    650.00", "650.00"),
               "not a report line: \"  1073741824650.00 CLOCKS     1575 MB/sec\""},
        Damage{"a bare line feed", replaced(FULL, "        16\r\n", "        16\n"),
               "stray CR or LF in: \"          16\\n          32\""},
        // After the first line's CR LF, an LF alone is a stray one, never a cut.
        Damage{"the last line ending in LF alone", FULL.substr(0, FULL.size() - 2) + "\n",
               "stray CR or LF in: \"  2147483648   1497.00 CLOCKS     1368 "
               "MB/sec\\n\""},
        Damage{"LF line ends after the first lines",
               replaced(replaced(FULL, "  1073741824    650.00 CLOCKS     1575 MB/sec\r\n",
                                 "  1073741824    650.00 CLOCKS     1575 MB/sec\n"),
                        "  2147483648   1497.00 CLOCKS     1368 MB/sec\r\n",
                        "  2147483648   1497.00 CLOCKS     1368 MB/sec\n"),
               "stray CR or LF in: \"  1073741824    650.00 CLOCKS     1575 MB/sec\\n  "
               "2147483648  ...\" (92 bytes)"},
        Damage{"a line after the refusal", fixture("refused_report.txt") + "           1\r\n",
               "after the refusal line: \"           1\""},
        Damage{"a refusal with no size column",
               "           1      3.00 CLOCKS        0 MB/sec\r\nmalloc(): #12. x\r\n",
               "refusal line without its size column: \"malloc(): #12. x\""},
        Damage{"a throughput one off",
               replaced(FULL, "650.00 CLOCKS     1575", "650.00 CLOCKS     1576"),
               "the throughput does not follow from the size and the time: \"  "
               "1073741824    650.00 CLOCKS     1576 MB/sec\""},
        Damage{"a time of no ticks", "           1      0.00 CLOCKS        0 MB/sec\r\n",
               "the throughput does not follow from the size and the time: \"    "
               "       1      0.00 CLOCKS        0 MB/sec\""},
        Damage{"a size past the last", FULL + "  4294967296\r\n",
               "a line after the one of 2147483648: \"  4294967296\""},
        Damage{"a size left out", replaced(FULL, "          16\r\n", ""),
               "size 32 where 16 is due: \"          32\""}),
    NameFromWhat());

struct Ending {
  const char* what;
  std::string report;
  std::string missing;
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.what;
}

class ReportEndings : public testing::TestWithParam<Ending> {};

// missing_end returns an empty string for a report that is complete, which means that it reached
// the last size or holds a refusal. It takes the parsed report, so what it says rests on the lines
// and on the unterminated rest that parse_report kept.
TEST_P(ReportEndings, SayWhatAReportOfARunThatEndedWellLacks) {
  EXPECT_EQ(missing_end(parse_report(GetParam().report)), GetParam().missing);
}

// The cut for "an early size" falls at the first column of the line of 1024, so the line of 512
// keeps its CR LF and nothing is left unterminated. Taking two characters off the end removes just
// the last CR LF, and the line then counts as unterminated although its text is whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportEndings,
    testing::Values(Ending{"the last size", FULL, ""},
                    Ending{"a refusal", fixture("refused_report.txt"), ""},
                    Ending{"nothing", "", "the report is empty"},
                    Ending{"an early size", FULL.substr(0, FULL.find("        1024")),
                           "the report ends after the line of 512, before the one of 2147483648 "
                           "or a refusal"},
                    Ending{"no last line end", FULL.substr(0, FULL.size() - 2),
                           "unterminated last line: \"  2147483648   1497.00 CLOCKS     1368 "
                           "MB/sec\""}),
    NameFromWhat());

// The cut leaves five characters of the last line, two blanks and "214". They are neither a
// problem nor a line: the 31 lines are 2^0 to 2^30, and the rest is kept as it stands.
TEST(ReportParser, KeepsWhatFollowsTheLastLineEndOfAReportCutShort) {
  const std::string cut = FULL.substr(0, FULL.find("  2147483648") + 5);
  const ParsedReport report = parse_report(cut);
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  EXPECT_EQ(report.lines.size(), 31U);
  EXPECT_EQ(report.unterminated, "  214");
}

}  // namespace
