// The cause at sizes below a page: faults and calls said as counts per cycle, a clause said of
// both heaps only where it is true of each, and the words in number with their counts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/explain/cause.h"

namespace {

CycleCost cost(std::uint64_t size, std::int64_t faults, std::int64_t maps, std::int64_t breaks) {
  CycleCost c;
  c.block_size = size;
  c.minor_faults = faults;
  c.calls.mmap.calls = maps;
  c.calls.brk.calls = breaks;
  return c;
}

struct CountCase {
  std::string what;
  CycleCost baseline;  // glibc's cycle
  CycleCost heap;      // tcmalloc's
  std::string clause;
};

void PrintTo(const CountCase& c, std::ostream* out) {
  *out << c.what;
}

class CauseCounts : public testing::TestWithParam<CountCase> {};

TEST_P(CauseCounts, SayWhatEachHeapDidAsMeasured) {
  const CountCase& c = GetParam();
  EXPECT_EQ(cause_clause("glibc", {c.baseline}, "tcmalloc", {c.heap}, {c.baseline.block_size}),
            c.clause);
}

INSTANTIATE_TEST_SUITE_P(
    BelowAPage, CauseCounts,
    testing::Values(
        // tcmalloc's first block of a size class at 64 B: 2 faults per cycle, glibc none. The
        // clause once said "each makes no memory system call and takes no page fault".
        CountCase{"faults where the baseline takes none", cost(64, 0, 0, 0), cost(64, 2, 0, 0),
                  "each makes no memory system call; tcmalloc takes 2 page faults per cycle, "
                  "glibc none"},
        CountCase{"the baseline faulting more", cost(128, 3, 0, 0), cost(128, 1, 0, 0),
                  "each makes no memory system call; glibc takes 3 page faults per cycle, "
                  "tcmalloc takes 1 page fault per cycle"},
        CountCase{"one fault, in number", cost(2048, 0, 0, 0), cost(2048, 1, 0, 0),
                  "each makes no memory system call; tcmalloc takes 1 page fault per cycle, "
                  "glibc none"},
        CountCase{"the same counts", cost(64, 2, 0, 0), cost(64, 2, 0, 0),
                  "each makes no memory system call and takes 2 page faults per cycle: the "
                  "difference lies in the heaps' own work"},
        CountCase{"calls as counts", cost(256, 0, 0, 0), cost(256, 1, 1, 1),
                  "glibc makes no memory system call and takes no page fault, tcmalloc makes "
                  "1 mmap per cycle, moves the break once per cycle and takes 1 page fault per "
                  "cycle"}),
    [](const testing::TestParamInfo<CountCase>& info) {
      std::string name;
      for (const char ch : info.param.what) {
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
      }
      return name;
    });

}  // namespace
