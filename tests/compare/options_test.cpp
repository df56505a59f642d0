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
  EXPECT_EQ(parsed.options->runs, 10);
  EXPECT_FALSE(parsed.options->heaps.has_value());
  EXPECT_FALSE(parsed.options->program.has_value());
  EXPECT_FALSE(parsed.options->out_dir.has_value());
  EXPECT_TRUE(parsed.options->custom_heaps.empty());
  EXPECT_TRUE(parsed.options->explain) << "an explaining run by default";
  EXPECT_FALSE(parse_options({"--no-explain"}).options->explain);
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

TEST(Options, SplitAVariantAtTheFirstEqualsSignAndTheFirstColonAfterIt) {
  const ParsedOptions parsed = parse_options(
      {"--variant",
       "huge=glibc:GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096",
       "--variant=thp=jemalloc:MALLOC_CONF=thp:always,metadata_thp:auto", "--variant",
       "huge=glibc:MALLOC_ARENA_MAX=1", "--variant", "plain=mimalloc", "--variant",
       "odd=glibc:EMPTY="});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const std::vector<HeapVariant>& v = parsed.options->variants;
  ASSERT_EQ(v.size(), 4U);
  EXPECT_EQ(v[0].name, "huge");
  EXPECT_EQ(v[0].base, "glibc");
  EXPECT_EQ(v[0].settings,
            (std::vector<std::string>{
                "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096",
                "MALLOC_ARENA_MAX=1"}))
      << "the same name again adds a setting";
  EXPECT_EQ(v[1].name, "thp");
  EXPECT_EQ(v[1].base, "jemalloc");
  EXPECT_EQ(v[1].settings, std::vector<std::string>{"MALLOC_CONF=thp:always,metadata_thp:auto"});
  EXPECT_EQ(v[2].name, "plain");
  EXPECT_EQ(v[2].base, "mimalloc");
  EXPECT_TRUE(v[2].settings.empty());
  EXPECT_EQ(v[3].settings, std::vector<std::string>{"EMPTY="});
}

TEST(Options, GatherSavedReportsUnderTheirSourcesName) {
  const ParsedOptions parsed =
      parse_options({"--report", "windows=/r/w1.txt", "--report=host-b=b=1.txt", "--report",
                     "windows=relative/w2.txt"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const std::vector<SavedReports>& saved = parsed.options->saved_reports;
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[0].name, "windows");
  EXPECT_EQ(saved[0].files, (std::vector<std::string>{"/r/w1.txt", "relative/w2.txt"}));
  EXPECT_EQ(saved[1].name, "host-b");
  EXPECT_EQ(saved[1].files, std::vector<std::string>{"b=1.txt"});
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
        WrongCommandLine{{"--no-explain=yes"}, "--no-explain takes no value"},
        WrongCommandLine{{"jemalloc"}, "unexpected argument \"jemalloc\""},
        WrongCommandLine{{"--variant", "huge"},
                         "--variant takes NAME=HEAP or NAME=HEAP:VARIABLE=VALUE, not \"huge\""},
        WrongCommandLine{{"--variant", "=glibc"},
                         "--variant takes NAME=HEAP or NAME=HEAP:VARIABLE=VALUE, not \"=glibc\""},
        WrongCommandLine{
            {"--variant", "huge=:A=1"},
            "--variant takes NAME=HEAP or NAME=HEAP:VARIABLE=VALUE, not \"huge=:A=1\""},
        WrongCommandLine{{"--variant", "huge=glibc:GLIBC_TUNABLES"},
                         "--variant takes NAME=HEAP:VARIABLE=VALUE, not a setting "
                         "\"GLIBC_TUNABLES\""},
        WrongCommandLine{{"--variant", "huge=glibc:=1"},
                         "--variant takes NAME=HEAP:VARIABLE=VALUE, not a setting \"=1\""},
        WrongCommandLine{{"--variant", "huge=glibc:1X=1"},
                         "--variant takes NAME=HEAP:VARIABLE=VALUE, not a setting \"1X=1\""},
        WrongCommandLine{{"--variant", "huge=glibc:A B=1"},
                         "--variant takes NAME=HEAP:VARIABLE=VALUE, not a setting \"A B=1\""},
        WrongCommandLine{{"--variant", "mine=glibc:LD_PRELOAD=/x.so"},
                         "--variant cannot set LD_PRELOAD: the loader's variables decide which "
                         "heap runs"},
        WrongCommandLine{{"--variant", "mine=glibc:LD_LIBRARY_PATH=/opt"},
                         "--variant cannot set LD_LIBRARY_PATH: the loader's variables decide "
                         "which heap runs"},
        WrongCommandLine{{"--variant", "huge=glibc:MALLOC_ARENA_MAX=1", "--variant",
                          "huge=glibc:MALLOC_ARENA_MAX=2"},
                         "--variant huge sets MALLOC_ARENA_MAX twice"},
        WrongCommandLine{{"--variant", "huge=glibc:A=1", "--variant", "huge=jemalloc:B=1"},
                         "--variant huge is given as a variant of both glibc and jemalloc"},
        WrongCommandLine{{"--variant", std::string(65, 'v') + "=glibc"},
                         "the heap name \"vvvvvvvvvvvvvvvvvvvv...\" (65 bytes) is longer than 64 "
                         "characters"},
        WrongCommandLine{{"--report", "windows"}, "--report takes NAME=FILE, not \"windows\""},
        WrongCommandLine{{"--report", "windows="}, "--report takes NAME=FILE, not \"windows=\""},
        WrongCommandLine{{"--report", "a/b=r.txt"}, "--report takes NAME=FILE, not \"a/b=r.txt\""}),
    // Lines that differ only in punctuation ("windows" and "windows=") share a name but for the
    // index.
    [](const testing::TestParamInfo<WrongCommandLine>& info) {
      return test_name_from(typed(info.param)) + "_" + std::to_string(info.index);
    });

}  // namespace
