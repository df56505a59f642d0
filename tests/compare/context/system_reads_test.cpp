// The raw reads on this machine: digests against published SHA-256 values, commands run
// without a shell, files and links.
#include "compare/context/system_reads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_names.h"

namespace {

// Checks the functions that touch the system directly: hashing a file, running a command, reading
// text, resolving links and naming the host. Results come back as optionals, and the tests hold
// apart an empty result, which is a success, from nullopt, which is a failure. Tests that write
// files derive from ScratchFolder, which clears and creates a folder before each test and removes
// it afterwards; the others use fixed fixtures or what the running system offers.
std::string fixture(const std::string& name) {
  return std::string(HEAPSWEEP_FIXTURES) + "/context/" + name;
}

// A fresh folder of its own for a test, removed with it.
class ScratchFolder : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep tests running side by side out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("heapsweep-" + std::string(test->name()) + "-" + std::to_string(getpid()));
    // A run that was cut short may have left a folder of the same name, since process ids are
    // reused.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

// The values of FIPS 180-2's examples and of the empty message.
TEST(DigestFile, IsTheFilesSizeAndSha256) {
  const std::optional<FileDigest> abc = digest_file(fixture("abc.txt"));
  ASSERT_TRUE(abc);
  EXPECT_EQ(abc->size_bytes, 3U);
  EXPECT_EQ(abc->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // /dev/null opens and ends at once, so it must give a digest of zero bytes, not nullopt.
  const std::optional<FileDigest> empty = digest_file("/dev/null");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size_bytes, 0U);
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

using DigestOfLargeFile = ScratchFolder;

TEST_F(DigestOfLargeFile, CoversEveryChunkRead) {
  const std::filesystem::path million = folder_ / "million-a";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before it is hashed.
  std::ofstream(million, std::ios::binary) << std::string(1000000, 'a');
  const std::optional<FileDigest> digest = digest_file(million.string());
  ASSERT_TRUE(digest);
  // Stopping after a first partial read would show in the size as well as in the hash.
  EXPECT_EQ(digest->size_bytes, 1000000U);
  EXPECT_EQ(digest->sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(DigestFile, IsNothingForWhatCannotBeRead) {
  EXPECT_FALSE(digest_file(fixture("no-such-file")));
  // Linux lets a folder be opened for reading and fails only the read itself, so a successful open
  // is not enough.
  EXPECT_FALSE(digest_file(HEAPSWEEP_FIXTURES)) << "a folder";
}

// An output of "" means the command succeeded silently; nullopt means it failed, was killed or
// could not start.
struct CommandCase {
  const char* what;
  std::vector<std::string> argv;
  std::optional<std::string> output;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's label instead of its
// raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.what;
}

class CommandOutput : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandOutput, IsWhatASuccessfulCommandPrinted) {
  // The capture redirects the file descriptor, not just the C++ stream, so it would also catch
  // what a child process writes.
  testing::internal::CaptureStderr();
  const std::optional<std::string> output = command_output(GetParam().argv);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "its standard error is discarded";
  EXPECT_EQ(output, GetParam().output);
}

// A shell would expand $HOME and the star, so getting them back unchanged proves that arguments
// pass straight through. The failed and killed cases print "partial" first, to show that output
// from an unsuccessful command is dropped. In the killed case $$ is the shell's own id, so it ends
// by a signal and has no exit status.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandOutput,
    testing::Values(
        CommandCase{"printed", {"printf", "%s\\n", "one"}, "one\n"},
        CommandCase{"no shell between", {"printf", "%s", "$HOME; echo *"}, "$HOME; echo *"},
        CommandCase{"printed nothing", {"true"}, ""},
        CommandCase{"standard error aside", {"sh", "-c", "echo out; echo err >&2"}, "out\n"},
        CommandCase{"failed", {"sh", "-c", "echo partial; exit 1"}, std::nullopt},
        CommandCase{"killed", {"sh", "-c", "echo partial; kill -9 $$"}, std::nullopt},
        CommandCase{"not installed", {"heapsweep-no-such-command"}, std::nullopt},
        CommandCase{"no command", {}, std::nullopt}),
    NameFromWhat());

// Files under /proc report a size of 0, so a reader that trusted the size would return nothing;
// finding a later line shows it read on to the end.
TEST(ReadTextFile, ReadsAProcFileWholeAndNothingForAMissingOne) {
  const std::optional<std::string> status = read_text_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->rfind("Name:", 0), 0U);
  EXPECT_NE(status->find("\nVmPeak:"), std::string::npos) << "beyond the first line";
  EXPECT_FALSE(read_text_file(fixture("no-such-file")));
}

TEST(LoadedCLibrary, IsTheAbsolutePathOfTheLibcInThisProcess) {
  const std::optional<std::string> libc = loaded_c_library();
  ASSERT_TRUE(libc);
  EXPECT_EQ(std::filesystem::path(*libc).filename().string().rfind("libc.so", 0), 0U) << *libc;
  // Resolving an already resolved path changes nothing, so equality shows that no link is left in
  // it.
  EXPECT_EQ(resolved_path(*libc), libc) << "links resolved";
}

using ResolvedPath = ScratchFolder;

TEST_F(ResolvedPath, FollowsLinksToAnAbsolutePath) {
  std::ofstream(folder_ / "library.so.1.2") << "x";
  // The link's target is relative, so it has to be resolved against the link's folder, not the
  // working folder.
  std::filesystem::create_symlink("library.so.1.2", folder_ / "library.so.1");
  // The temporary folder may itself lie behind a link, so the expected path is made canonical too.
  const std::string real = std::filesystem::canonical(folder_ / "library.so.1.2").string();
  EXPECT_EQ(resolved_path((folder_ / "library.so.1").string()), real);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  EXPECT_EQ(resolved_path("library.so.1"), real) << "relative to the working folder";
  // The process must leave the folder before TearDown removes it.
  std::filesystem::current_path(here);
  EXPECT_FALSE(resolved_path((folder_ / "missing.so").string()));
}

TEST(ReadUname, NamesThisKernelAndHost) {
  const std::optional<UnameReading> names = read_uname();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->kernel.sysname, "Linux");
  EXPECT_FALSE(names->kernel.release.empty());
  char hostname[256] = {};
  // The zeroed buffer and the length one short keep a terminating zero even if the name is cut.
  ASSERT_EQ(gethostname(hostname, sizeof hostname - 1), 0);
  EXPECT_EQ(names->hostname, hostname);
}

}  // namespace
