/*
 * Checks which variables a run of the program gets and which of the user's are reported as left
 * out. Each row of one table feeds the inherited entries, the library to preload and the run's
 * settings to run_environment, and the inherited entries alone to left_out_variables. Both results
 * are compared as ordered lists, so the place of an entry counts as much as its text. The table
 * covers the names that are dropped, the names that merely look alike, and what happens to
 * duplicates and to entries without "=".
 */
#include "compare/run/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace {

// An empty `preload` means that no library is asked for, and then no LD_PRELOAD entry is added at
// all.
struct EnvironmentCase {
  const char* what;
  std::vector<std::string> inherited;
  std::string preload;
  std::vector<std::string> settings;
  std::vector<std::string> environment;  // what the run gets
  std::vector<std::string> left_out;     // the variables the user hears about
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) {
  *os << c.what;
}

class RunEnvironments : public testing::TestWithParam<EnvironmentCase> {};

// The second call does not see the settings. A variable that only gives way to a setting, such as
// FOO, is therefore replaced without being reported, while a heap variable is reported whether or
// not the run sets it anew.
TEST_P(RunEnvironments, DropTheUsersHeapVariablesThenAddTheRunsOwn) {
  const EnvironmentCase& c = GetParam();
  EXPECT_EQ(run_environment(c.inherited, c.preload, c.settings), c.environment);
  EXPECT_EQ(left_out_variables(c.inherited), c.left_out);
}

// Some of these names are matched whole and some by their beginning. GLIBC_TUNABLES_X is kept
// further down, so that name has to match in full, and MALLOC and MIMALLOC without the underscore
// are kept too.
const std::vector<std::string> USERS_HEAP_VARIABLES = {
    "LD_PRELOAD=/usr/lib/libtheirs.so",
    "LD_LIBRARY_PATH=/opt/lib",
    "LD_BIND_NOW=1",
    "GLIBC_TUNABLES=glibc.malloc.tcache_count=0",
    "MALLOC_ARENA_MAX=1",
    "MALLOC_CONF=thp:never",
    "MIMALLOC_LARGE_OS_PAGES=1",
    "TCMALLOC_RELEASE_RATE=0",
};

// Kept entries hold their order, and the run's own come after them: with FOO=inner as a setting,
// both inherited FOO entries go and the new one stands behind HOME. Where a name is given twice
// the first entry wins, among the inherited ones as among the settings, so MIMALLOC_VERBOSE=1
// beats the later mimalloc_verbose=0. A dropped name is reported once, in the user's spelling: two
// MALLOC_CONF entries give one report. An entry without "=" is no variable, so the bare FOO does
// not push out FOO=outer, yet a bare MALLOC_CHECK_ is still dropped for its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunEnvironments,
    testing::Values(
        EnvironmentCase{"plain environment kept in order",
                        {"HOME=/root", "PATH=/usr/bin", "EMPTY="},
                        "",
                        {},
                        {"HOME=/root", "PATH=/usr/bin", "EMPTY="},
                        {}},
        EnvironmentCase{
            "every heap variable of the user dropped",
            USERS_HEAP_VARIABLES,
            "",
            {},
            {},
            {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_BIND_NOW", "GLIBC_TUNABLES", "MALLOC_ARENA_MAX",
             "MALLOC_CONF", "MIMALLOC_LARGE_OS_PAGES", "TCMALLOC_RELEASE_RATE"}},
        EnvironmentCase{"the heap's library replaces the user's preload",
                        {"LD_PRELOAD=/usr/lib/libtheirs.so", "HOME=/root"},
                        "/usr/lib/libjemalloc.so.2",
                        {},
                        {"HOME=/root", "LD_PRELOAD=/usr/lib/libjemalloc.so.2"},
                        {"LD_PRELOAD"}},
        EnvironmentCase{"a variant's setting replaces the user's variable of the same name",
                        {"FOO=outer", "HOME=/root", "FOO=again"},
                        "",
                        {"FOO=inner"},
                        {"HOME=/root", "FOO=inner"},
                        {}},
        EnvironmentCase{"a name given twice keeps the entry getenv finds, the first",
                        {"FOO=first", "HOME=/root", "FOO=second", "MALLOC_CONF=a", "MALLOC_CONF=b"},
                        "",
                        {},
                        {"FOO=first", "HOME=/root"},
                        {"MALLOC_CONF"}},
        EnvironmentCase{
            "a variant's settings replace the user's own of the same name",
            {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "HOME=/root"},
            "",
            {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096",
             "MALLOC_CONF=thp:always,metadata_thp:auto"},
            {"HOME=/root", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4096",
             "MALLOC_CONF=thp:always,metadata_thp:auto"},
            {"GLIBC_TUNABLES"}},
        EnvironmentCase{"names that only resemble heap variables kept",
                        {"MALLOC=1", "XLD_PRELOAD=1", "GLIBC_TUNABLES_X=1", "MIMALLOC=1",
                         "ld_preload=/x.so", "MY_MALLOC_CONF=1"},
                        "",
                        {},
                        {"MALLOC=1", "XLD_PRELOAD=1", "GLIBC_TUNABLES_X=1", "MIMALLOC=1",
                         "ld_preload=/x.so", "MY_MALLOC_CONF=1"},
                        {}},
        EnvironmentCase{"an entry without '=' judged by its whole text",
                        {"MALLOC_CHECK_", "ODD"},
                        "",
                        {},
                        {"ODD"},
                        {"MALLOC_CHECK_"}},
        // getenv, in the run as here, finds only NAME=VALUE entries.
        EnvironmentCase{"an entry without '=' takes no variable's place",
                        {"FOO", "FOO=outer", "BAR", "HOME=/root"},
                        "",
                        {"BAR=inner"},
                        {"FOO", "FOO=outer", "BAR", "HOME=/root", "BAR=inner"},
                        {}},
        // mimalloc reads MIMALLOC_ variables whatever the case of their names.
        EnvironmentCase{"mimalloc's variables in any letters dropped",
                        {"mimalloc_verbose=1", "MiMalloc_Show_Stats=1", "mimalloc=1"},
                        "",
                        {},
                        {"mimalloc=1"},
                        {"mimalloc_verbose", "MiMalloc_Show_Stats"}},
        EnvironmentCase{"a mimalloc setting given in two spellings reaches the run once",
                        {"HOME=/root"},
                        "",
                        {"MIMALLOC_VERBOSE=1", "mimalloc_verbose=0"},
                        {"HOME=/root", "MIMALLOC_VERBOSE=1"},
                        {}}),
    NameFromWhat());

}  // namespace
