/*
 * Prepares a case's folder and words, then judges how its program ended. Expected messages and
 * texts pass through the caller's `expand` before they are searched for, while the result's
 * streams and the files left in the folder are read as they are. The checks are non-fatal, so a
 * single run shows every mismatch.
 */
#include "tests/support/hostile_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/support/test_names.h"

std::string expanded(std::string text, const Placeholders& names) {
  for (const auto& [name, value] : names) {
    // The search resumes behind the inserted value, so a value that holds its own placeholder does
    // not loop forever.
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool shell_of_this_class() {
  char header[5] = {};
  std::ifstream("/bin/sh", std::ios::binary).read(header, sizeof header);
  // Byte 4 of an ELF header is the class: 1 for 32-bit, 2 for 64-bit. If the read fails it stays 0
  // and matches neither.
  return header[4] == (sizeof(void*) == 8 ? 2 : 1);
}

std::filesystem::path fresh_case_folder(const std::string& prefix, const std::string& what) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 (prefix + std::to_string(getpid()) + "-" + test_name_from(what));
  // A later process can get the same pid, and create_directories alone would keep the files of the
  // earlier one.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void expect_end(const ProgramResult& result, const ExpectedEnd& expected,
                const std::filesystem::path& folder,
                const std::function<std::string(const std::string&)>& expand) {
  const std::string& errors = result.standard_error;
  EXPECT_EQ(result.exit_status, expected.status)
      << (result.exit_status ? "" : "ended by signal " + std::to_string(result.signal) + ": ")
      << errors;
  for (const std::string& message : expected.messages) {
    EXPECT_NE(errors.find(expand(message)), std::string::npos) << message << "\n" << errors;
  }
  for (const std::string& file : expected.present) {
    EXPECT_TRUE(std::filesystem::exists(folder / expand(file))) << file << " must exist";
  }
  for (const std::string& file : expected.absent) {
    // symlink_status looks at the link itself, so a dangling link still counts as present;
    // following it would report nothing there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / expand(file))))
        << file << " must not exist";
  }
  const auto text_of = [&](const std::string& file) {
    return file.empty()  ? errors
           : file == "-" ? result.standard_output
                         : contents_of(folder / file);
  };
  for (const FileText& wanted : expected.contains) {
    EXPECT_NE(text_of(wanted.file).find(expand(wanted.text)), std::string::npos)
        << wanted.file << " lacks " << wanted.text << ":\n"
        << text_of(wanted.file).substr(0, 4000);
  }
  for (const FileText& unwanted : expected.lacks) {
    EXPECT_EQ(text_of(unwanted.file).find(expand(unwanted.text)), std::string::npos)
        << unwanted.file << " holds " << unwanted.text << ":\n"
        << text_of(unwanted.file).substr(0, 4000);
  }
}
