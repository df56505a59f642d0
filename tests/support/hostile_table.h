// What the hostile tables of heapsweep-compare share: a case's words with placeholders
// ("{dir}", "{fakes}", ...) filled in, a folder of its own, and the check of how the companion
// ended: its status, the messages on standard error, the files present and absent afterwards,
// and the texts in them.
#ifndef HEAPSWEEP_TESTS_SUPPORT_HOSTILE_TABLE_H
#define HEAPSWEEP_TESTS_SUPPORT_HOSTILE_TABLE_H

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

// Each placeholder with the text that stands for it.
using Placeholders = std::vector<std::pair<std::string, std::string>>;

// `text` with every placeholder of `names` replaced, never inside a value put in already.
std::string expanded(std::string text, const Placeholders& names);

std::string contents_of(const std::filesystem::path& file);

// Whether /bin/sh, which runs the fake scripts, is of this build's class.
bool shell_of_this_class();

// `prefix`, the test's pid and `what` as a name, under the temporary folder: made new and empty.
std::filesystem::path fresh_case_folder(const std::string& prefix, const std::string& what);

struct FileText {
  std::string file;  // under the case's folder; "" for standard error, "-" for standard output
  std::string text;
};

// How a case must end. Files and texts are expanded with the case's own placeholders.
struct ExpectedEnd {
  int status = 0;
  std::vector<std::string> messages = {};  // each somewhere on standard error
  std::vector<std::string> present = {};   // files under the case's folder that must exist
  std::vector<std::string> absent = {};    // and those that must not, not even as a link
  std::vector<FileText> contains = {};
  std::vector<FileText> lacks = {};
};

// Checks `result` against `expected`, with `folder` the case's folder and `expand` its
// placeholders. The status is checked first, with standard error shown where it differs.
void expect_end(const ProgramResult& result, const ExpectedEnd& expected,
                const std::filesystem::path& folder,
                const std::function<std::string(const std::string&)>& expand);

#endif
