/*
 * Tests parse_options from the caller's side: argument strings go in, and a ParsedOptions comes
 * back with either options or an error text. The first tests read valid lines field by field. Two
 * tables then feed parameterized suites, one test per row: LoopValue rows pair typed values with
 * the numbers they stand for, and WrongCommandLine rows pair a line with the exact message it must
 * give, so rewording a message in the parser means changing its rows too. The tests share no state
 * and may run in any order.
 */
#include "compare/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace {

// An empty command line is valid: it gives 10 runs and an explaining run. Heaps, program and
// out_dir stay empty optionals, so a caller can tell an option left out from one that was typed.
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

// Both spellings are mixed in one line, so a value taken after a space must not be read again as
// an argument: a "3" left over from --runs would be refused as an unexpected argument.
TEST(Options, TakeValuesAfterASpaceOrAnEqualsSign) {
  // In --heap=other=/x=y.so the first equals sign ends the option, the second ends the heap's name
  // and the third belongs to the path, which gives other and /x=y.so. In the spaced form
  // mine=/opt/libmine.so the first sign already ends the name.
  const ParsedOptions parsed =
      parse_options({"--runs", "3", "--heaps=glibc,jemalloc", "--heap", "mine=/opt/libmine.so",
                     "--heap=other=/x=y.so", "--program", "/bin/hs", "--out=results"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const CompareOptions& o = *parsed.options;
  EXPECT_EQ(o.runs, 3);
  EXPECT_EQ(*o.heaps, (std::vector<std::string>{"glibc", "jemalloc"}));
  // --heap can be repeated and adds an entry each time, in the order typed, apart from the --heaps
  // list. The size is asserted because indexing past the end of a vector is undefined.
  ASSERT_EQ(o.custom_heaps.size(), 2U);
  EXPECT_EQ(o.custom_heaps[0].name, "mine");
  EXPECT_EQ(o.custom_heaps[0].library, "/opt/libmine.so");
  EXPECT_EQ(o.custom_heaps[1].name, "other");
  EXPECT_EQ(o.custom_heaps[1].library, "/x=y.so");
  EXPECT_EQ(o.program, "/bin/hs");
  EXPECT_EQ(o.out_dir, "results");
}

// The name ends at the first equals sign and the heap at the first colon after it; what follows is
// one setting, kept whole. A split at later colons would break GLIBC_TUNABLES, whose value is
// itself a list separated by colons: hugetlb=1 and mmap_threshold=4096 must reach glibc in one
// variable.
TEST(Options, SplitAVariantAtTheFirstEqualsSignAndTheFirstColonAfterIt) {
  const ParsedOptions parsed = parse_options(
      {"--variant",
       "huge=glibc:GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096",
       "--variant=thp=jemalloc:MALLOC_CONF=thp:always,metadata_thp:auto", "--variant",
       "huge=glibc:MALLOC_ARENA_MAX=1", "--variant", "plain=mimalloc", "--variant",
       "odd=glibc:EMPTY="});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const std::vector<HeapVariant>& v = parsed.options->variants;
  // Five --variant options give four variants: the second huge names the same heap, glibc, so it
  // joins the first and keeps that one's place. With another heap, or the same variable again, the
  // line is refused, as the table of wrong lines shows.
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
  // Commas part the names in --heaps but mean nothing in a setting, so the two jemalloc options
  // after MALLOC_CONF= stay together.
  EXPECT_EQ(v[1].settings, std::vector<std::string>{"MALLOC_CONF=thp:always,metadata_thp:auto"});
  EXPECT_EQ(v[2].name, "plain");
  EXPECT_EQ(v[2].base, "mimalloc");
  EXPECT_TRUE(v[2].settings.empty());
  // The value may be empty, but the variable's name may not: EMPTY= is kept with its equals sign,
  // while =1 is refused below.
  EXPECT_EQ(v[3].settings, std::vector<std::string>{"EMPTY="});
}

TEST(Options, GatherSavedReportsUnderTheirSourcesName) {
  // Splitting at the first equals sign gives host-b=b=1.txt the name host-b and the file b=1.txt,
  // so a file's name may hold the sign while a source's name cannot.
  const ParsedOptions parsed =
      parse_options({"--report", "windows=/r/w1.txt", "--report=host-b=b=1.txt", "--report",
                     "windows=relative/w2.txt"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const std::vector<SavedReports>& saved = parsed.options->saved_reports;
  // Three options give two sources, in the order their names first appear. The two files of
  // windows come together although host-b stands between them.
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[0].name, "windows");
  EXPECT_EQ(saved[0].files, (std::vector<std::string>{"/r/w1.txt", "relative/w2.txt"}));
  EXPECT_EQ(saved[1].name, "host-b");
  EXPECT_EQ(saved[1].files, std::vector<std::string>{"b=1.txt"});
}

// --up-to, --precision and --max-time, each value as typed and what it stands for.
struct LoopValue {
  std::vector<std::string> arguments;
  // In bytes, whatever unit was typed; empty when --up-to is not given, since the option has no
  // default.
  std::optional<std::uint64_t> up_to;
  std::optional<double> precision_percent;
  std::optional<int> max_seconds;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// LoopValue. Without it a failure would show the struct as raw bytes.
void PrintTo(const LoopValue& c, std::ostream* os) {
  for (const std::string& argument : c.arguments) {
    *os << argument << ' ';
  }
}

class OptionsOfTheLoop : public testing::TestWithParam<LoopValue> {};

// Every row compares all three fields, the ones it leaves out included, so a value stored under
// the wrong option fails, and so does a default that appears where nothing was typed.
TEST_P(OptionsOfTheLoop, ReadAsTheyAreMeant) {
  const ParsedOptions parsed = parse_options(GetParam().arguments);
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->up_to, GetParam().up_to);
  EXPECT_EQ(parsed.options->precision_percent, GetParam().precision_percent);
  EXPECT_EQ(parsed.options->max_seconds, GetParam().max_seconds);
}

// Units are binary: 4MiB is 4 << 20 = 4194304 and 256KiB is 256 << 10 = 262144. The rows reach
// both limits of --up-to, 1 and 2147483648, the latter typed as 2GiB and as 2048MiB. The shifts
// work on unsigned int, so a row with 4U << 30 would wrap to 0. Times become seconds: 5m is 5 * 60
// = 300 and 24h is 24 * 3600 = 86400, the longest allowed. Each --max-time comes with --precision
// because it is refused alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsOfTheLoop,
    testing::Values(LoopValue{{}, std::nullopt, std::nullopt, std::nullopt},
                    LoopValue{{"--up-to", "4MiB"}, 4U << 20, std::nullopt, std::nullopt},
                    LoopValue{{"--up-to=256KiB"}, 256U << 10, std::nullopt, std::nullopt},
                    LoopValue{{"--up-to", "1"}, 1U, std::nullopt, std::nullopt},
                    LoopValue{{"--up-to", "4096"}, 4096U, std::nullopt, std::nullopt},
                    LoopValue{{"--up-to", "2GiB"}, 2147483648U, std::nullopt, std::nullopt},
                    LoopValue{{"--up-to", "2048MiB"}, 2147483648U, std::nullopt, std::nullopt},
                    LoopValue{{"--precision", "10"}, std::nullopt, 10.0, std::nullopt},
                    LoopValue{{"--precision", "2.5"}, std::nullopt, 2.5, std::nullopt},
                    LoopValue{{"--precision", "5", "--max-time", "90s"}, std::nullopt, 5.0, 90},
                    LoopValue{{"--precision", "5", "--max-time", "5m"}, std::nullopt, 5.0, 300},
                    LoopValue{{"--precision", "5", "--max-time", "1h"}, std::nullopt, 5.0, 3600},
                    LoopValue{{"--precision", "5", "--max-time", "45"}, std::nullopt, 5.0, 45},
                    LoopValue{
                        {"--precision", "5", "--max-time", "24h"}, std::nullopt, 5.0, 86400}));

struct WrongCommandLine {
  std::vector<std::string> arguments;
  std::string error;
};

// "--runs 0": the arguments as typed, for the test's name and its failure message.
std::string typed(const WrongCommandLine& c) {
  std::string line;
  for (const std::string& argument : c.arguments) {
    // The blank goes in only once the line holds text, so {"--runs", "0"} becomes "--runs 0" with
    // no blank in front.
    line += (line.empty() ? "" : " ") + argument;
  }
  return line;
}

void PrintTo(const WrongCommandLine& c, std::ostream* os) {
  *os << typed(c);
}

// The variant rows also fix rules for the variable: its name must not be empty, start with a digit
// or hold a blank, and LD_PRELOAD and LD_LIBRARY_PATH are refused since they would change which
// heap gets loaded. A second huge may add a setting but not repeat MALLOC_ARENA_MAX or move from
// glibc to jemalloc. A name of 65 bytes is one over the limit of 64, and its message quotes just
// the start of it.
class WrongCommandLines : public testing::TestWithParam<WrongCommandLine> {};

// A wrong line must yield no options as well as a message, so that a caller cannot go on with a
// line read halfway.
TEST_P(WrongCommandLines, SayWhatIsWrong) {
  const ParsedOptions parsed = parse_options(GetParam().arguments);
  EXPECT_FALSE(parsed.options.has_value());
  EXPECT_EQ(parsed.error, GetParam().error);
}

// Some rows lie just past a limit: 4GiB, or 4294967296, is the next power of two after 2GiB, 1441m
// is 86460 s against the 86400 s of 24h, and 101 is over 100 percent. 3 and 3MiB fail as they are
// no power of two. Units must be spelt exactly and follow the digits directly, so 4mib, 4MB and "4
// MiB" fail. nan needs its own row because ordered comparisons with NaN are false: a check for "at
// most 0, or above 100" would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongCommandLines,
    testing::Values(
        WrongCommandLine{{"--runs", "0"}, "--runs takes a whole number from 1 to 1000, not \"0\""},
        WrongCommandLine{{"--runs=5x"}, "--runs takes a whole number from 1 to 1000, not \"5x\""},
        WrongCommandLine{{"--runs"}, "--runs needs a value"},
        WrongCommandLine{{"--up-to", "3MiB"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"3MiB\""},
        WrongCommandLine{{"--up-to", "0"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"0\""},
        WrongCommandLine{{"--up-to", "3"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"3\""},
        WrongCommandLine{{"--up-to", "4MB"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"4MB\""},
        WrongCommandLine{{"--up-to", "4mib"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"4mib\""},
        WrongCommandLine{{"--up-to", "MiB"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"MiB\""},
        WrongCommandLine{{"--up-to", "-4MiB"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"-4MiB\""},
        WrongCommandLine{{"--up-to", "4 MiB"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"4 MiB\""},
        WrongCommandLine{{"--up-to", "4GiB"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"4GiB\""},
        WrongCommandLine{{"--up-to", "4294967296"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"4294967296\""},
        WrongCommandLine{{"--up-to", "1.5MiB"},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"1.5MiB\""},
        WrongCommandLine{{"--up-to", ""},
                         "--up-to takes a block size that is a power of two from 1 to 2GiB, in "
                         "bytes or with KiB, MiB or GiB (4MiB, 256KiB, 4096), not \"\""},
        WrongCommandLine{
            {"--precision", "0"},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"0\""},
        WrongCommandLine{
            {"--precision", "-1"},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"-1\""},
        WrongCommandLine{
            {"--precision", "101"},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"101\""},
        WrongCommandLine{
            {"--precision", "ten"},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"ten\""},
        WrongCommandLine{
            {"--precision", "10%"},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"10%\""},
        WrongCommandLine{
            {"--precision", "nan"},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"nan\""},
        WrongCommandLine{
            {"--precision", "inf"},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"inf\""},
        WrongCommandLine{
            {"--precision", ""},
            "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not \"\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "0"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"0\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "1.5m"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"1.5m\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "5 m"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"5 m\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "2d"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"2d\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "25h"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"25h\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "1441m"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"1441m\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "m"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"m\""},
        WrongCommandLine{{"--precision", "5", "--max-time", "-5s"},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"-5s\""},
        WrongCommandLine{{"--precision", "5", "--max-time", ""},
                         "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain "
                         "seconds), not \"\""},
        WrongCommandLine{{"--max-time", "5m"},
                         "--max-time bounds the rounds of --precision: give --precision too"},
        WrongCommandLine{{"--up-to"}, "--up-to needs a value"},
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
      // GoogleTest takes only letters, digits and underscores in such a name, hence
      // test_name_from. The index is the row's place in the table, so a row put in the middle
      // renames the tests after it and can upset a filter that names one of them.
      return test_name_from(typed(info.param)) + "_" + std::to_string(info.index);
    });

}  // namespace
