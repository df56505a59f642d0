// The C library's heap is named by the library the program's runs took malloc from: a 32-bit
// program compared by a 64-bit companion once showed libc6:amd64 and the 64-bit libc beside a
// proof that said /lib/i386-linux-gnu/libc.so.6.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compare/context/machine_context.h"

namespace {

// Checks how a heap's library and package are corrected from the path where the runs were seen to
// take malloc from. Each test builds contexts by hand with the helper, lets
// name_the_programs_c_library change them in place, and reads the heaps back. A differing path
// renames the C library's heap, while a preloaded heap, an equal path or an unknown one changes
// nothing.
constexpr const char* I386_LIBC = "/lib/i386-linux-gnu/libc.so.6";

HeapContext heap(const std::string& name, bool preloaded, const std::string& library,
                 const std::string& malloc_from) {
  HeapContext h;
  h.name = name;
  h.preloaded = preloaded;
  h.library = library;
  h.package = preloaded ? "libtcmalloc-minimal4:amd64" : "libc6:amd64";
  // This is set even for an empty string, so a test that wants no proof at all must reset it
  // afterwards.
  h.malloc_from = malloc_from;
  return h;
}

TEST(CLibrary, IsTheOneTheProgramsRunsTookMallocFrom) {
  // The package and its version are expected below, so the library has to be installed.
  if (!std::filesystem::exists(I386_LIBC)) {
    GTEST_SKIP() << "no i386 C library here (Debian package libc6:i386)";
  }
  MachineContext context;
  context.heaps = {heap("glibc", false, "/usr/lib/x86_64-linux-gnu/libc.so.6", I386_LIBC),
                   heap("tcmalloc", true, "/usr/lib/x86_64-linux-gnu/libtcmalloc_minimal.so.4",
                        "/usr/lib/i386-linux-gnu/libtcmalloc_minimal.so.4")};
  name_the_programs_c_library(context);
  const HeapContext& glibc = context.heaps[0];
  ASSERT_TRUE(glibc.library);
  // File name and folder are checked apart, since /lib may be a link to /usr/lib.
  EXPECT_EQ(std::filesystem::path(*glibc.library).filename(), "libc.so.6");
  EXPECT_NE(glibc.library->find("i386-linux-gnu"), std::string::npos) << *glibc.library;
  EXPECT_EQ(glibc.package, "libc6:i386");
  // The version differs between machines, so only its presence is checked.
  EXPECT_TRUE(glibc.package_version);
  EXPECT_EQ(context.heaps[1].library, "/usr/lib/x86_64-linux-gnu/libtcmalloc_minimal.so.4")
      << "a preloaded heap is named by what was preloaded";
  EXPECT_EQ(context.heaps[1].package, "libtcmalloc-minimal4:amd64");
}

TEST(CLibrary, StaysWhereTheProofFoundTheSameLibraryOrNone) {
  MachineContext context;
  context.heaps = {heap("glibc", false, "/usr/lib/x86_64-linux-gnu/libc.so.6",
                        "/usr/lib/x86_64-linux-gnu/libc.so.6"),
                   heap("g2", false, "/usr/lib/x86_64-linux-gnu/libc.so.6", "")};
  // No proof was found for this heap, so it keeps its names.
  context.heaps[1].malloc_from = std::nullopt;
  name_the_programs_c_library(context);
  for (const HeapContext& h : context.heaps) {
    EXPECT_EQ(h.package, "libc6:amd64") << h.name;
  }
}

}  // namespace
