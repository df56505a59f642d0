/*
 * Checks, by comparing whole strings, how block sizes are named and how per-size verdicts become
 * one sentence about a heap and its baseline. The helpers build verdicts by hand, with no timings
 * or statistics run, so each expected sentence depends only on the ratios, bounds and sizes in its
 * case. Those verdicts go straight to verdict_line, and a change of wording, order, rounding or
 * punctuation fails a case. One last test covers a verdict that lacks the ratio it needs.
 */
#include "compare/analysis/verdict_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace {

// 64-bit from the first factor on, so products such as 2 * GIB (2^31) and the 2^50 case below
// don't overflow int.
constexpr std::uint64_t KIB = 1024;
constexpr std::uint64_t MIB = 1024 * KIB;
constexpr std::uint64_t GIB = 1024 * MIB;

struct NamedSize {
  std::uint64_t bytes;
  std::string name;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside NamedSize. A failure
// then shows the byte count that was passed in.
void PrintTo(const NamedSize& c, std::ostream* os) {
  *os << c.bytes << " bytes";
}

class SizeName : public testing::TestWithParam<NamedSize> {};

TEST_P(SizeName, UsesTheLargestUnitThatDividesIt) {
  EXPECT_EQ(size_name(GetParam().bytes), GetParam().name);
}

// A size that no larger unit divides stays in bytes: 1536 is 1.5 KiB, so it reads "1536 B". Zero
// is divisible by every unit yet must read "0 B", and 2^50 bytes reads "1024 TiB", with TiB the
// largest unit expected.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeName,
                         testing::Values(NamedSize{1, "1 B"}, NamedSize{512 * KIB, "512 KiB"},
                                         NamedSize{4 * MIB, "4 MiB"}, NamedSize{GIB, "1 GiB"},
                                         NamedSize{2 * GIB, "2 GiB"}, NamedSize{1536, "1536 B"},
                                         NamedSize{3 * MIB, "3 MiB"}, NamedSize{0, "0 B"},
                                         NamedSize{1024 * (1024 * GIB), "1024 TiB"}),
                         [](const testing::TestParamInfo<NamedSize>& info) {
                           // GoogleTest needs a distinct name for each case of a suite, so two
                           // entries must not share a name.
                           return test_name_from(info.param.name);
                         });

// The ratio is the heap's speed over the baseline's: above 1 is faster, below 1 slower. The rank
// test is the same filler for every verdict, as no expected line quotes a p-value.
SizeVerdict measured(std::uint64_t size, Verdict verdict, double ratio, double low, double high) {
  return {size, verdict, SpeedRatio{ratio, low, high}, RankTest{0, 0.01, true}};
}

SizeVerdict faster(std::uint64_t size, double ratio, double low, double high) {
  return measured(size, Verdict::FASTER, ratio, low, high);
}

// The interval 0.9 to 1.1 holds 1, as this verdict implies; none of these numbers appears in an
// expected line.
SizeVerdict same(std::uint64_t size) {
  return measured(size, Verdict::NO_CLEAR_DIFFERENCE, 1.01, 0.9, 1.1);
}

// For sizes without a comparison: both the ratio and the rank test are left empty.
SizeVerdict unmeasured(std::uint64_t size, Verdict verdict) {
  return {size, verdict, std::nullopt, std::nullopt};
}

// The label names the test and stands for the case in failure output, so it must be unique in the
// list.
struct LineCase {
  std::string what;
  std::vector<SizeVerdict> by_size;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.what;
}

class VerdictLine : public testing::TestWithParam<LineCase> {};

// The heap under test comes first and the baseline second; swapping them would change who is
// called faster.
TEST_P(VerdictLine, GroupsConsecutiveSizesWithTheSameWord) {
  EXPECT_EQ(verdict_line("tcmalloc", "glibc", GetParam().by_size), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VerdictLine,
    testing::Values(
        // The geometric mean of 2.0, 2.1, 2.2 is 2.0986; the bounds span 1.9 to 2.3.
        LineCase{
            "faster then no difference",
            {unmeasured(1, Verdict::TOO_COARSE), unmeasured(2 * MIB, Verdict::TOO_COARSE),
             faster(4 * MIB, 2.0, 1.9, 2.2), faster(64 * MIB, 2.1, 1.95, 2.3),
             faster(512 * MIB, 2.2, 2.0, 2.25), same(GIB), same(2 * GIB)},
            "tcmalloc: 2.1x faster than glibc from 4 MiB to 512 MiB (each size's 95% CI "
            "within 1.9-2.3); no clear difference from 1 GiB to 2 GiB; too coarse below 4 MiB"},
        // Quoted inverted: 1/0.5, and the interval 1/0.625 to 1/0.4.
        LineCase{
            "slower at one size",
            {same(512 * MIB), measured(GIB, Verdict::SLOWER, 0.5, 0.4, 0.625)},
            "tcmalloc: no clear difference at 512 MiB; 2.0x slower than glibc at 1 GiB (95% CI "
            "1.6-2.5)"},
        // Below 2x two decimals; bounds rounded outwards: 1.013 down, 1.091 up.
        LineCase{"a small difference",
                 {faster(GIB, 1.04, 1.013, 1.07), faster(2 * GIB, 1.08, 1.02, 1.091)},
                 "tcmalloc: 1.06x faster than glibc from 1 GiB to 2 GiB (each size's 95% CI within "
                 "1.01-1.10)"},
        // An interval that leaves out 1 never reads "1.00" at its near end: more digits, as
        // many as part it from 1, for the ratio and both ends alike.
        LineCase{"an interval just clear of 1",
                 {faster(GIB, 1.1, 1.004, 1.2)},
                 "tcmalloc: 1.100x faster than glibc at 1 GiB (95% CI 1.004-1.200)"},
        LineCase{"a slower interval just clear of 1",
                 {measured(GIB, Verdict::SLOWER, 0.9, 0.8, 0.9999)},
                 "tcmalloc: 1.1111x slower than glibc at 1 GiB (95% CI 1.0001-1.2500)"},
        LineCase{"a large ratio whose interval starts near 1",
                 {faster(GIB, 2.5, 1.03, 4.0)},
                 "tcmalloc: 2.50x faster than glibc at 1 GiB (95% CI 1.03-4.00)"},
        LineCase{"faster and slower",
                 {faster(MIB, 3, 2.5, 3.5), measured(2 * MIB, Verdict::SLOWER, 0.8, 0.7, 0.9),
                  faster(4 * MIB, 1.5, 1.25, 1.75)},
                 "tcmalloc: 3.0x faster than glibc at 1 MiB (95% CI 2.5-3.5); 1.25x slower than "
                 "glibc at 2 MiB (95% CI 1.11-1.43); 1.50x faster than glibc at 4 MiB (95% CI "
                 "1.25-1.75)"},
        LineCase{"no difference anywhere",
                 {unmeasured(4 * KIB, Verdict::TOO_COARSE), same(8 * KIB), same(16 * KIB),
                  unmeasured(32 * KIB, Verdict::TOO_FEW_RUNS)},
                 "tcmalloc: no clear difference from glibc at any size measured; too coarse below "
                 "8 KiB; too few runs at 32 KiB"},
        LineCase{"nothing measured",
                 {unmeasured(1, Verdict::TOO_COARSE), unmeasured(2, Verdict::TOO_COARSE),
                  unmeasured(4, Verdict::TOO_FEW_RUNS)},
                 "tcmalloc: nothing measured against glibc: too coarse below 4 B; too few runs at "
                 "4 B"},
        LineCase{"every size too coarse",
                 {unmeasured(1, Verdict::TOO_COARSE), unmeasured(2, Verdict::TOO_COARSE)},
                 "tcmalloc: nothing measured against glibc: too coarse from 1 B to 2 B"},
        // Named once, in size order whatever order the sizes come in.
        LineCase{"too coarse in two places",
                 {unmeasured(8, Verdict::TOO_COARSE), faster(4, 2, 1.5, 2.5),
                  unmeasured(2, Verdict::TOO_COARSE), unmeasured(1, Verdict::TOO_COARSE)},
                 "tcmalloc: 2.0x faster than glibc at 4 B (95% CI 1.5-2.5); too coarse below 4 B "
                 "and at 8 B"},
        // The heap's refusals from a size up to the largest read by where they start.
        LineCase{"refused from a size up",
                 {faster(256 * MIB, 2, 1.5, 2.5), unmeasured(512 * MIB, Verdict::TOO_FEW_RUNS),
                  unmeasured(GIB, Verdict::REFUSED), unmeasured(2 * GIB, Verdict::REFUSED)},
                 "tcmalloc: 2.0x faster than glibc at 256 MiB (95% CI 1.5-2.5); too few runs at "
                 "512 MiB; refused from 1 GiB"},
        LineCase{"refused at the largest size alone",
                 {same(GIB), unmeasured(2 * GIB, Verdict::REFUSED)},
                 "tcmalloc: no clear difference from glibc at any size measured; refused at 2 GiB"},
        // The baseline's refusals name it; the heap's, after them in size, stay the heap's.
        LineCase{"the baseline refused, then the heap",
                 {same(256 * MIB), unmeasured(512 * MIB, Verdict::BASELINE_REFUSED),
                  unmeasured(GIB, Verdict::REFUSED), unmeasured(2 * GIB, Verdict::REFUSED)},
                 "tcmalloc: no clear difference from glibc at any size measured; refused from 1 "
                 "GiB; glibc refused at 512 MiB"},
        LineCase{"the baseline refused to the end",
                 {faster(256 * MIB, 2, 1.5, 2.5), unmeasured(512 * MIB, Verdict::BASELINE_REFUSED),
                  unmeasured(GIB, Verdict::BASELINE_REFUSED),
                  unmeasured(2 * GIB, Verdict::BASELINE_REFUSED)},
                 "tcmalloc: 2.0x faster than glibc at 256 MiB (95% CI 1.5-2.5); glibc refused "
                 "from 512 MiB"},
        LineCase{"refused everywhere",
                 {unmeasured(1, Verdict::REFUSED), unmeasured(2, Verdict::REFUSED)},
                 "tcmalloc: nothing measured against glibc: refused from 1 B"},
        LineCase{"no sizes", {}, "tcmalloc: no block sizes to compare with glibc"}),
    NameFromWhat());

// FASTER promises a ratio that unmeasured() leaves empty. The throw depends on checked access to
// the optional; a plain dereference would be undefined behaviour instead. The suite name doesn't
// clash with the parameterized one, which is registered under the prefix "Lines/".
TEST(VerdictLine, RefusesAMeasuredSizeWithoutItsRatio) {
  EXPECT_THROW(verdict_line("tcmalloc", "glibc", {unmeasured(1, Verdict::FASTER)}),
               std::bad_optional_access);
}

}  // namespace
