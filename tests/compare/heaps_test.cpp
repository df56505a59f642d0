#include "compare/heaps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace {

// A library folder that holds only the named files.
class LibraryFolder : public testing::Test {
 protected:
  // The process id and the test's name go into the folder's name, so that test processes running
  // at the same time do not see each other's libraries.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-heaps-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The file holds plain text, so these tests depend on a library being found by its file name and
  // not on its being loadable. The returned path is the exact string a selected heap's `library`
  // is compared with.
  std::string add(const std::string& file) {
    std::ofstream(dir_ / file) << "not really a library";
    return (dir_ / file).string();
  }
  // The folder that does not exist comes first, so every test using this list also checks that the
  // search goes on past it.
  [[nodiscard]] std::vector<std::string> dirs() const { return {"/nonexistent", dir_.string()}; }

  // Keeps the selection's order, so comparing the result checks the placing of the heaps as well
  // as their presence.
  static std::vector<std::string> names(const HeapSelection& selection) {
    std::vector<std::string> result;
    for (const Heap& heap : selection.heaps) {
      result.push_back(heap.name);
    }
    return result;
  }

  std::filesystem::path dir_;
};

// With no `heaps` list, a missing library costs only a note. Just jemalloc's file exists here, so
// tcmalloc and mimalloc give one note each, in that order, and the error stays empty.
TEST_F(LibraryFolder, ByDefaultTakesGlibcAndTheInstalledHeapsAndNotesTheRest) {
  const std::string jemalloc = add("libjemalloc.so.2");
  const HeapSelection selection = select_heaps(CompareOptions{}, dirs());
  EXPECT_EQ(selection.error, "");
  EXPECT_EQ(names(selection), (std::vector<std::string>{"glibc", "jemalloc"}));
  EXPECT_EQ(selection.heaps[0].library, "") << "glibc's heap needs no preload";
  EXPECT_EQ(selection.heaps[1].library, jemalloc);
  EXPECT_EQ(selection.notes,
            (std::vector<std::string>{
                "skipping tcmalloc: libtcmalloc_minimal.so.4 is not installed (Debian package "
                "libtcmalloc-minimal4)",
                "skipping mimalloc: libmimalloc.so.2 is not installed (Debian package "
                "libmimalloc2.0)"}));
}

// The same missing library that is only noted by default becomes an error once the heap is asked
// for by name.
TEST_F(LibraryFolder, AHeapAskedForButNotInstalledIsAnErrorNamingItsPackage) {
  CompareOptions options;
  options.heaps = std::vector<std::string>{"glibc", "mimalloc"};
  const HeapSelection selection = select_heaps(options, dirs());
  EXPECT_EQ(selection.error,
            "mimalloc: libmimalloc.so.2 is not installed (Debian package libmimalloc2.0)");
}

// The list says mine, then glibc, but the selection is glibc, then mine: the list chooses heaps
// and does not order them.
TEST_F(LibraryFolder, AddsCustomHeapsAndTakesThemByNameInTheHeapsList) {
  CompareOptions options;
  options.heaps = std::vector<std::string>{"mine", "glibc"};
  options.custom_heaps = {{"mine", add("libmine.so")}};
  const HeapSelection selection = select_heaps(options, dirs());
  EXPECT_EQ(selection.error, "");
  EXPECT_EQ(names(selection), (std::vector<std::string>{"glibc", "mine"}));
}

// Only thp and glibc are listed, yet mine, huge and tuned are selected too, since custom heaps and
// variants join without being listed. The order is built-in heaps, custom heaps, then variants as
// given, which puts thp at index 2, huge at 3 and tuned at 4.
TEST_F(LibraryFolder, PlacesVariantsAfterTheHeapsWithTheLibraryOfTheHeapTheyVary) {
  const std::string jemalloc = add("libjemalloc.so.2");
  const std::string mine = add("libmine.so");
  CompareOptions options;
  options.heaps = std::vector<std::string>{"thp", "glibc"};
  options.custom_heaps = {{"mine", mine}};
  options.variants = {{"thp", "jemalloc", {"MALLOC_CONF=thp:always"}},
                      {"huge", "glibc", {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
                      {"tuned", "mine", {"MINE_MODE=fast"}}};
  const HeapSelection selection = select_heaps(options, dirs());
  ASSERT_EQ(selection.error, "");
  EXPECT_EQ(names(selection), (std::vector<std::string>{"glibc", "mine", "thp", "huge", "tuned"}));
  const Heap& thp = selection.heaps[2];
  EXPECT_EQ(thp.library, jemalloc) << "jemalloc was not among --heaps, yet its variant finds it";
  EXPECT_EQ(thp.variant_of, "jemalloc");
  EXPECT_EQ(thp.settings, std::vector<std::string>{"MALLOC_CONF=thp:always"});
  EXPECT_EQ(selection.heaps[3].library, "") << "glibc's variant preloads nothing";
  EXPECT_EQ(selection.heaps[4].library, mine);
  EXPECT_FALSE(is_saved(thp));
}

TEST_F(LibraryFolder, WithOnlySavedReportsTakesNoHeapOfThisMachine) {
  // Installed so that the test can tell the difference: without saved reports, this file alone
  // would bring jemalloc into the selection by default.
  add("libjemalloc.so.2");
  CompareOptions options;
  options.saved_reports = {{"windows", {"/r/w1.txt", "/r/w2.txt"}}, {"host-b", {"/r/b.txt"}}};
  const HeapSelection selection = select_heaps(options, dirs());
  ASSERT_EQ(selection.error, "");
  EXPECT_TRUE(selection.notes.empty());
  EXPECT_EQ(names(selection), (std::vector<std::string>{"windows", "host-b"}));
  EXPECT_TRUE(is_saved(selection.heaps[0]));
  EXPECT_EQ(selection.heaps[0].saved_reports, (std::vector<std::string>{"/r/w1.txt", "/r/w2.txt"}));
  EXPECT_EQ(selection.heaps[0].library, "");

  // Naming a heap brings this machine's heaps back beside the saved ones; the saved reports stay
  // set from above.
  options.heaps = std::vector<std::string>{"glibc"};
  EXPECT_EQ(names(select_heaps(options, dirs())),
            (std::vector<std::string>{"glibc", "windows", "host-b"}))
      << "saved sources follow the heaps that run here";
}

// `error` stands before the two defaulted lists, so a case without variants or saved reports can
// end at its error text.
struct WrongSelection {
  const char* what;
  std::vector<std::string> heaps;
  std::vector<CustomHeap> custom_heaps;
  std::string error;
  std::vector<HeapVariant> variants = {};
  std::vector<SavedReports> saved_reports = {};
};

void PrintTo(const WrongSelection& c, std::ostream* os) {
  *os << c.what;
}

class WrongSelections : public testing::TestWithParam<WrongSelection> {};

// No library folder exists here, so of the built-in heaps only glibc, which needs no file, can be
// selected. The error is compared whole, so any change of wording has to be made here too.
TEST_P(WrongSelections, AreErrors) {
  CompareOptions options;
  options.heaps = GetParam().heaps;
  options.custom_heaps = GetParam().custom_heaps;
  options.variants = GetParam().variants;
  options.saved_reports = GetParam().saved_reports;
  EXPECT_EQ(select_heaps(options, {"/nonexistent"}).error, GetParam().error);
}

// Where a name is repeated, the custom heaps use /bin/sh, a file that exists, so that the repeated
// name is reported and not a missing library.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongSelections,
    testing::Values(
        WrongSelection{"unknown name",
                       {"glibc", "hoard"},
                       {},
                       "unknown heap \"hoard\": use glibc, jemalloc, tcmalloc, mimalloc or one "
                       "given with --heap"},
        WrongSelection{"custom library missing",
                       {"glibc"},
                       {{"mine", "/nonexistent/libmine.so"}},
                       "mine: no library at /nonexistent/libmine.so"},
        WrongSelection{"custom name twice",
                       {"glibc"},
                       {{"mine", "/bin/sh"}, {"mine", "/bin/sh"}},
                       "heap \"mine\" is named twice"},
        WrongSelection{"variant of an unknown heap",
                       {"glibc"},
                       {},
                       "huge: unknown heap \"hoard\" to vary: use glibc, jemalloc, tcmalloc, "
                       "mimalloc or one given with --heap",
                       {{"huge", "hoard", {"A=1"}}}},
        WrongSelection{"variant of a heap not installed",
                       {"glibc"},
                       {},
                       "thp: jemalloc: libjemalloc.so.2 is not installed (Debian package "
                       "libjemalloc2)",
                       {{"thp", "jemalloc", {"MALLOC_CONF=thp:always"}}}},
        WrongSelection{"variant named like the heap it varies",
                       {"glibc"},
                       {},
                       "heap \"glibc\" is named twice",
                       {{"glibc", "glibc", {"MALLOC_ARENA_MAX=1"}}}},
        WrongSelection{"variant named like a custom heap",
                       {"glibc"},
                       {{"mine", "/bin/sh"}},
                       "heap \"mine\" is named twice",
                       {{"mine", "glibc", {"A=1"}}}},
        WrongSelection{"saved source named like a heap",
                       {"glibc"},
                       {},
                       "heap \"glibc\" is named twice",
                       {},
                       {{"glibc", {"/r/w1.txt"}}}},
        WrongSelection{"saved source named like a variant",
                       {"glibc"},
                       {},
                       "heap \"huge\" is named twice",
                       {{"huge", "glibc", {"A=1"}}},
                       {{"huge", {"/r/w1.txt"}}}}),
    NameFromWhat());

}  // namespace
