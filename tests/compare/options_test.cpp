#include "compare/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace {

TEST(Options, DefaultToFiveRunsOfTheDefaultHeaps) {
  const ParsedOptions parsed = parse_options({});
  ASSERT_TRUE(parsed.options.has_value());
  EXPECT_EQ(parsed.options->runs, 5);
  EXPECT_FALSE(parsed.options->heaps.has_value());
  EXPECT_FALSE(parsed.options->program.has_value());
  EXPECT_FALSE(parsed.options->out_dir.has_value());
  EXPECT_TRUE(parsed.options->custom_heaps.empty());
}

TEST(Options, TakeValuesAfterASpaceOrAnEqualsSign) {
  const ParsedOptions parsed =
      parse_options({"--runs", "3", "--heaps=glibc,jemalloc", "--heap", "mine=/opt/libmine.so",
                     "--heap=other=/x=y.so", "--program", "/bin/hs", "--out=results"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const CompareOptions& o = *parsed.options;
  EXPECT_EQ(o.runs, 3);
  EXPECT_EQ(*o.heaps, (std::vector<std::string>{"glibc", "jemalloc"}));
  ASSERT_EQ(o.custom_heaps.size(), 2U);
  EXPECT_EQ(o.custom_heaps[0].name, "mine");
  EXPECT_EQ(o.custom_heaps[0].library, "/opt/libmine.so");
  EXPECT_EQ(o.custom_heaps[1].name, "other");
  EXPECT_EQ(o.custom_heaps[1].library, "/x=y.so");
  EXPECT_EQ(o.program, "/bin/hs");
  EXPECT_EQ(o.out_dir, "results");
}

struct WrongCommandLine {
  std::vector<std::string> arguments;
  std::string error;
};

// "--runs 0": the arguments as typed, for the test's name and its failure message.
std::string typed(const WrongCommandLine& c) {
  std::string line;
  for (const std::string& argument : c.arguments) {
    line += (line.empty() ? "" : " ") + argument;
  }
  return line;
}

void PrintTo(const WrongCommandLine& c, std::ostream* os) {
  *os << typed(c);
}

class WrongCommandLines : public testing::TestWithParam<WrongCommandLine> {};

TEST_P(WrongCommandLines, SayWhatIsWrong) {
  const ParsedOptions parsed = parse_options(GetParam().arguments);
  EXPECT_FALSE(parsed.options.has_value());
  EXPECT_EQ(parsed.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongCommandLines,
    testing::Values(
        WrongCommandLine{{"--runs", "0"}, "--runs takes a whole number from 1 to 1000, not \"0\""},
        WrongCommandLine{{"--runs=5x"}, "--runs takes a whole number from 1 to 1000, not \"5x\""},
        WrongCommandLine{{"--runs"}, "--runs needs a value"},
        WrongCommandLine{{"--heaps", "glibc,,jemalloc"},
                         "--heaps takes heap names separated by commas, not \"glibc,,jemalloc\""},
        WrongCommandLine{{"--heap", "nopath"}, "--heap takes NAME=PATH, not \"nopath\""},
        WrongCommandLine{{"--heap", "a b=/x.so"}, "--heap takes NAME=PATH, not \"a b=/x.so\""},
        WrongCommandLine{{"--colour", "red"}, "unknown option \"--colour\""},
        WrongCommandLine{{"jemalloc"}, "unexpected argument \"jemalloc\""}),
    [](const testing::TestParamInfo<WrongCommandLine>& info) {
      return test_name_from(typed(info.param));
    });

}  // namespace
