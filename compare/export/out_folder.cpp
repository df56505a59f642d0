#include "compare/export/out_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int MOST_SUFFIXES = 1000;

std::string cannot_make(const std::filesystem::path& path, int error_number) {
  return "cannot make the folder " + path.string() + ": " + std::strerror(error_number);
}

}  // namespace

OutFolder take_given_folder(const std::filesystem::path& path) {
  if (path.empty()) {
    return {path, "--out needs a folder name"};
  }
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, failed);
  if (status.type() == std::filesystem::file_type::not_found) {
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path(),
                                        failed);
    if (failed) {
      return {path,
              "cannot make the folder " + path.parent_path().string() + ": " + failed.message()};
    }
    // mkdir, not create_directories: a folder that appeared meanwhile is not ours to fill.
    if (mkdir(path.c_str(), 0777) != 0) {
      return {path, cannot_make(path, errno)};
    }
    return {path, ""};
  }
  if (failed) {
    return {path, "cannot look at " + path.string() + ": " + failed.message()};
  }
  if (status.type() != std::filesystem::file_type::directory) {
    return {path, "--out " + path.string() + " exists and is not a folder"};
  }
  if (!std::filesystem::is_empty(path, failed) || failed) {
    return {path, "--out " + path.string() +
                      " exists and is not empty: name a new or empty folder, so that no "
                      "earlier result is replaced or mixed in"};
  }
  return {path, ""};
}

OutFolder make_new_folder(const std::string& base) {
  for (int suffix = 1; suffix <= MOST_SUFFIXES; ++suffix) {
    const std::filesystem::path path = suffix == 1 ? base : base + "-" + std::to_string(suffix);
    if (mkdir(path.c_str(), 0777) == 0) {
      return {path, ""};
    }
    if (errno != EEXIST) {
      return {path, cannot_make(path, errno)};
    }
  }
  return {base, "cannot make the folder " + base + ": " + std::to_string(MOST_SUFFIXES) +
                    " folders of that name exist"};
}

std::string make_reports_folder(const std::filesystem::path& out) {
  const std::filesystem::path reports = out / "reports";
  if (mkdir(reports.c_str(), 0777) != 0) {
    return cannot_make(reports, errno);
  }
  return "";
}
