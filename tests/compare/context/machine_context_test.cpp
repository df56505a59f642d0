// The context gathered on this machine, as a comparison gathers it: every field known, the
// heaps' libraries traced to their Debian packages across a merged /usr.
#include "compare/context/machine_context.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "compare/context/system_reads.h"

namespace {

// Gathers the context of the machine the tests run on and checks it against second sources such as
// sysconf, the C library's version call and the filesystem library. The helper fixes the seed and
// command line, so a test picks only the heaps and the program path. The heap tests start from
// loaded_c_library(), then expect the gathered library path, its dpkg package and that package's
// version to agree with it. They hold only where dpkg installed the C library.
MachineContext gathered(std::vector<HeapLibrary> heaps, const std::string& program) {
  return gather_machine_context(
      {std::move(heaps), program, 42, {"heapsweep-compare", "--runs", "9"}});
}

TEST(GatherMachineContext, KnowsThisMachine) {
  const MachineContext context = gathered({}, HEAPSWEEP_PROGRAM);
  ASSERT_TRUE(context.compared_at);
  // Only the sample's length counts, 20 characters; the moment itself differs on every run.
  EXPECT_EQ(context.compared_at->size(), std::string("2026-12-20T05:16:47Z").size());
  EXPECT_EQ(context.compared_at->back(), 'Z');
  EXPECT_TRUE(context.hostname);
  EXPECT_TRUE(context.cpu_model);
  EXPECT_EQ(context.logical_cores, sysconf(_SC_NPROCESSORS_ONLN));
  ASSERT_TRUE(context.memory_bytes);
  // The kernel states memory in kB, so a figure turned into bytes is a multiple of 1024.
  EXPECT_EQ(*context.memory_bytes % 1024, 0U);
  // The bound is 67108864 bytes, or 64 MiB. It also catches a missed conversion: 16 GiB left in kB
  // would read 16777216 and fail.
  EXPECT_GT(*context.memory_bytes, 64U << 20U);
  ASSERT_TRUE(context.kernel);
  EXPECT_EQ(context.kernel->sysname, "Linux");
  EXPECT_EQ(context.c_library_version, gnu_get_libc_version());
  // A kernel without transparent huge pages has no such file, so its presence decides whether a
  // mode or nothing is expected.
  if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    EXPECT_TRUE(context.transparent_hugepage_enabled == "always" ||
                context.transparent_hugepage_enabled == "madvise" ||
                context.transparent_hugepage_enabled == "never");
    EXPECT_TRUE(context.transparent_hugepage_defrag);
  } else {
    EXPECT_FALSE(context.transparent_hugepage_enabled) << "unknown, not made up";
  }
  EXPECT_EQ(context.seed, 42U);
  EXPECT_EQ(context.command_line, (std::vector<std::string>{"heapsweep-compare", "--runs", "9"}));
}

TEST(GatherMachineContext, DescribesTheHeapsweepThatRan) {
  const std::filesystem::path program = HEAPSWEEP_PROGRAM;
  const std::filesystem::path here = std::filesystem::current_path();
  // Entering the program's folder lets its bare file name resolve, which shows that a relative
  // path becomes absolute.
  std::filesystem::current_path(program.parent_path());
  const MachineContext context = gathered({}, program.filename().string());
  // The working folder belongs to the whole process, so it is put back before an assertion can
  // leave the test early.
  std::filesystem::current_path(here);

  EXPECT_EQ(context.program.path, std::filesystem::canonical(program).string()) << "absolute";
  EXPECT_EQ(context.program.size_bytes, std::filesystem::file_size(program));
  ASSERT_TRUE(context.program.sha256);
  // SHA-256 gives 32 bytes, written as two hex digits each.
  EXPECT_EQ(context.program.sha256->size(), 64U);
}

TEST(GatherMachineContext, SaysUnknownOfAProgramItCannotRead) {
  const MachineContext context = gathered({}, "/nonexistent/heapsweep");
  // A path that cannot be resolved is kept as it was given, while what had to be read from the
  // file stays unset.
  EXPECT_EQ(context.program.path, "/nonexistent/heapsweep");
  EXPECT_FALSE(context.program.size_bytes);
  EXPECT_FALSE(context.program.sha256);
}

// Debian's C library and heaps come from packages; on a merged /usr the library this process
// loads resolves to /usr/lib/..., which dpkg records as /lib/...
TEST(GatherMachineContext, TracesTheCLibrarysHeapToLibc6AndAStrayLibraryToNoPackage) {
  const std::optional<std::string> libc = loaded_c_library();
  ASSERT_TRUE(libc);
  const std::string fixture = std::string(HEAPSWEEP_FIXTURES) + "/context/abc.txt";
  // An empty library stands for a heap that is not preloaded. The second entry is a text file,
  // since the lookup needs only a path that no package owns.
  const MachineContext context = gathered({{"glibc", ""}, {"mine", fixture}}, HEAPSWEEP_PROGRAM);
  ASSERT_EQ(context.heaps.size(), 2U);

  const HeapContext& glibc = context.heaps[0];
  EXPECT_EQ(glibc.name, "glibc");
  EXPECT_FALSE(glibc.preloaded);
  EXPECT_EQ(glibc.library, libc) << "the C library the program loads";
  ASSERT_TRUE(glibc.package) << *libc;
  // rfind with position 0 tests for a prefix, leaving the architecture after the colon free, as in
  // libc6:amd64.
  EXPECT_EQ(glibc.package->rfind("libc6:", 0), 0U) << *glibc.package;
  ASSERT_TRUE(glibc.package_version);
  // A Debian version starts with the upstream one: 2.36-9+deb12u9 begins with 2.36.
  EXPECT_EQ(glibc.package_version->rfind(gnu_get_libc_version(), 0), 0U) << *glibc.package_version;

  const HeapContext& mine = context.heaps[1];
  EXPECT_TRUE(mine.preloaded);
  EXPECT_EQ(mine.library, std::filesystem::canonical(fixture).string());
  EXPECT_FALSE(mine.package) << "no package owns a file of the source tree";
  EXPECT_FALSE(mine.package_version);
}

TEST(GatherMachineContext, TracesAPreloadedHeapThroughItsLinkToItsPackage) {
  const std::optional<std::string> libc = loaded_c_library();
  ASSERT_TRUE(libc);
  // libtcmalloc_minimal.so.4 is a link to the versioned file, which dpkg knows too.
  const std::filesystem::path tcmalloc =
      std::filesystem::path(*libc).parent_path() / "libtcmalloc_minimal.so.4";
  if (!std::filesystem::exists(tcmalloc)) {
    GTEST_SKIP() << "libtcmalloc-minimal4" HEAPSWEEP_PACKAGE_QUALIFIER
                    " is not installed (" HEAPSWEEP_PACKAGE_INSTALLER ")";
  }
  const MachineContext context = gathered({{"tcmalloc", tcmalloc.string()}}, HEAPSWEEP_PROGRAM);
  ASSERT_EQ(context.heaps.size(), 1U);
  const HeapContext& heap = context.heaps[0];
  EXPECT_TRUE(heap.preloaded);
  // The versioned file behind the link is expected here, not the .so.4 name passed in.
  EXPECT_EQ(heap.library, std::filesystem::canonical(tcmalloc).string());
  ASSERT_TRUE(heap.package);
  EXPECT_EQ(heap.package->rfind("libtcmalloc-minimal4:", 0), 0U) << *heap.package;
  EXPECT_TRUE(heap.package_version);
}

}  // namespace
