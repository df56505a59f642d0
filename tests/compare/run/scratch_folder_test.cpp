/*
 * Drives make_scratch_folder with TMPDIR unset, naming an existing folder, and naming a missing
 * one. The fixture saves the variable before each case and restores it afterwards, because setenv
 * changes the whole test process. Where a folder is expected, expect_private checks it and notes
 * its path, from which TearDown removes it.
 */
#include "compare/run/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// TMPDIR as the test found it, put back after each case.
class ScratchFolders : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("TMPDIR")) {
      saved_ = value;
    }
  }
  void TearDown() override {
    if (!made_.empty()) {
      std::filesystem::remove_all(made_);
    }
    // An unset TMPDIR is unset again, since a variable set to an empty string is a different
    // state.
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // A made folder is new, empty and the companion's alone.
  void expect_private(const ScratchFolder& folder) {
    ASSERT_FALSE(folder.path.empty()) << folder.error;
    // Noted before the checks below, so that TearDown removes the folder even when one of them
    // fails.
    made_ = folder.path;
    struct stat made {};
    // lstat does not follow a symbolic link, so a link to a folder fails the directory check.
    ASSERT_EQ(lstat(folder.path.c_str(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    // The mask keeps the set-ID and sticky bits too: a mode of 01700 would fail here.
    EXPECT_EQ(made.st_mode & 07777, 0700U);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
  }

  std::optional<std::string> saved_;
  std::filesystem::path made_;
};

TEST_F(ScratchFolders, GoIntoMemoryWhereTheUserNamedNoTemporaryFolder) {
  unsetenv("TMPDIR");
  const ScratchFolder folder = make_scratch_folder("heapsweep-compare-test");
  expect_private(folder);
  // The expected parent depends on the machine: /dev/shm where this process can write and enter
  // it, /tmp otherwise.
  const bool memory = access("/dev/shm", W_OK | X_OK) == 0;
  EXPECT_EQ(folder.path.rfind(memory ? "/dev/shm/heapsweep-compare-test-" : "/tmp/", 0), 0U)
      << folder.path;
}

TEST_F(ScratchFolders, GoWhereTmpdirSays) {
  const std::filesystem::path parent = std::filesystem::path(testing::TempDir()) / "scratch-here";
  std::filesystem::remove_all(parent);
  std::filesystem::create_directories(parent);
  setenv("TMPDIR", parent.c_str(), 1);
  const ScratchFolder folder = make_scratch_folder("heapsweep-compare-test");
  expect_private(folder);
  EXPECT_EQ(std::filesystem::path(folder.path).parent_path(), parent);
  std::filesystem::remove_all(parent);
}

TEST_F(ScratchFolders, SayWhereTheyCouldNotBeMade) {
  const std::filesystem::path missing = std::filesystem::path(testing::TempDir()) / "no-such-dir";
  std::filesystem::remove_all(missing);
  setenv("TMPDIR", missing.c_str(), 1);
  const ScratchFolder folder = make_scratch_folder("heapsweep-compare-test");
  EXPECT_EQ(folder.path, "");
  EXPECT_NE(folder.error.find(missing.string()), std::string::npos) << folder.error;
}

}  // namespace
