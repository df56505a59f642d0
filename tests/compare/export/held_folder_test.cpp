// The results folder held by its descriptor: what is done to its name, or to a folder's name
// below it, after it was taken never sends a file elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "compare/export/file_writer.h"
#include "compare/export/out_folder.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so comparing with non-empty
// text also proves that the file is there.
std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HeldFolder : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("heapsweep-held-folder-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "elsewhere");
    // The folder is taken while it does not exist yet; making reports first would leave it
    // non-empty, which is refused.
    const OutFolder out = take_given_folder(dir_ / "out");
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(make_reports_folder(dir_ / "out"), "");
  }
  void TearDown() override {
    // What is held outlives the fixture object, so it is reset here for the next test in this
    // process.
    hold_folder({}, -1);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(HeldFolder, KeepsWritingIntoTheFolderTakenWhenItsNameIsGivenToALink) {
  // An open descriptor follows the directory through a rename, while the path now leads through
  // the link to elsewhere.
  std::filesystem::rename(dir_ / "out", dir_ / "made");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "out");
  EXPECT_EQ(write_new_file(dir_ / "out" / "runs.csv", "a,b\n"), "");
  EXPECT_EQ(write_new_file(dir_ / "out" / "reports" / "glibc-1.txt", "1\n"), "");
  EXPECT_EQ(contents_of(dir_ / "made" / "runs.csv"), "a,b\n");
  EXPECT_EQ(contents_of(dir_ / "made" / "reports" / "glibc-1.txt"), "1\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
  remove_file(dir_ / "out" / "runs.csv");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "made" / "runs.csv")) << "removed where it is";
  // The process id is spelled out because /proc/self would mean the process that opens the path.
  EXPECT_EQ(path_for_another_process(dir_ / "out" / "chart.svg"),
            "/proc/" + std::to_string(getpid()) + "/fd/" +
                std::to_string(held_folder_descriptor()) + "/chart.svg");
  EXPECT_EQ(path_for_another_process(dir_ / "other.svg"), (dir_ / "other.svg").string())
      << "outside the held folder, a path is as it is";
}

TEST_F(HeldFolder, RefusesAFolderBelowItReplacedByALinkAndNamesTheFile) {
  // This removal works only on an empty directory, so it has to come before any report is written.
  std::filesystem::remove(dir_ / "out" / "reports");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "out" / "reports");
  const std::filesystem::path report = dir_ / "out" / "reports" / "glibc-1.txt";
  const std::string error = write_new_file(report, "1\n");
  // Searching back from position 0 matches a prefix only, leaving the system's reason after the
  // colon open.
  EXPECT_EQ(error.rfind("cannot write " + report.string() + ": ", 0), 0U) << error;
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

TEST(HeldFolderTaking, RefusesAGivenFolderThatIsALinkOrHoldsSomething) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("heapsweep-held-taking-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  // Compared with later, so the test need not assume that nothing was held before it.
  const int held_before = held_folder_descriptor();
  std::filesystem::create_directories(dir / "full");
  std::ofstream(dir / "full" / "mine.txt") << "mine\n";
  // The link's target is itself non-empty, so the message expected for it shows that being a link
  // is reported first.
  std::filesystem::create_directory_symlink(dir / "full", dir / "link");
  EXPECT_NE(take_given_folder(dir / "link").error.find("is a symbolic link: refused"),
            std::string::npos);
  EXPECT_NE(take_given_folder(dir / "full").error.find("exists and is not empty"),
            std::string::npos);
  EXPECT_EQ(held_folder_descriptor(), held_before) << "neither is held";
  EXPECT_EQ(contents_of(dir / "full" / "mine.txt"), "mine\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
