#include "compare/export/out_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compare/export/file_writer.h"

namespace {

constexpr int MOST_SUFFIXES = 1000;

std::string cannot_make(const std::filesystem::path& path, int error_number) {
  return "cannot make the folder " + path.string() + ": " + std::strerror(error_number);
}

// Whether the open folder holds no entry but . and ..; takes over `descriptor` for the listing.
bool holds_nothing(int descriptor) {
  DIR* listing = fdopendir(descriptor);
  if (listing == nullptr) {
    close(descriptor);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    empty = empty && (name == "." || name == "..");
  }
  closedir(listing);
  return empty;
}

// The results go into the folder named, never where a link points: the link may be changed
// under the comparison, or lead into a folder the user did not mean to fill.
std::string symbolic_link_refused(const std::filesystem::path& path) {
  return "--out " + path.string() +
         " is a symbolic link: refused, so that no result lands where it points; name the "
         "folder itself";
}

// Opens the folder just made or taken, empty, and holds it (file_writer.h): from here on every file
// of the comparison lands in it, whatever is done to its name.
OutFolder held(const std::filesystem::path& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    return {path, errno == ELOOP ? symbolic_link_refused(path)
                  : errno == ENOTDIR
                      ? "--out " + path.string() + " exists and is not a folder"
                      : "cannot open the folder " + path.string() + ": " + std::strerror(errno)};
  }
  // Checked on the folder held, not on the name: a folder swapped in meanwhile is not ours.
  if (!holds_nothing(dup(descriptor))) {
    close(descriptor);
    return {path, "--out " + path.string() +
                      " exists and is not empty: name a new or empty folder, so that no "
                      "earlier result is replaced or mixed in"};
  }
  hold_folder(path, descriptor);
  return {path, ""};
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
    return held(path);
  }
  if (failed) {
    return {path, "cannot look at " + path.string() + ": " + failed.message()};
  }
  if (status.type() == std::filesystem::file_type::symlink) {
    return {path, symbolic_link_refused(path)};
  }
  if (status.type() != std::filesystem::file_type::directory) {
    return {path, "--out " + path.string() + " exists and is not a folder"};
  }
  return held(path);
}

OutFolder make_new_folder(const std::string& base) {
  for (int suffix = 1; suffix <= MOST_SUFFIXES; ++suffix) {
    const std::filesystem::path path = suffix == 1 ? base : base + "-" + std::to_string(suffix);
    if (mkdir(path.c_str(), 0777) == 0) {
      return held(path);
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
  if (const int error_number = make_folder(reports); error_number != 0) {
    return cannot_make(reports, error_number);
  }
  return "";
}
