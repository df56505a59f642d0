/*
 * Loads the files under outputs/ into memory, each with its name relative to that folder, and
 * stops at the first entry that does not belong. read_kept_outputs opens the top folder and starts
 * read_folder, which calls itself for a workload's folder. Both levels add to the same total and
 * the same list. Entries are opened relative to the descriptor of the folder being listed, not by
 * their whole path.
 */
#include "compare/results_json/kept_outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "compare/read/excerpt.h"
#include "compare/read/regular_file.h"

// The leading dot rule also refuses "." and "..", and a slash is not among the allowed characters,
// so a name that passes stays within its folder.
bool plain_file_name(const std::string& name) {
  return !name.empty() && name[0] != '.' && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

// Only the first slash splits the name: "a/b/c" leaves "b/c" as the second part, which is refused
// for its slash, and "a/" leaves an empty one.
bool plain_output_name(const std::string& name) {
  const std::size_t slash = name.find('/');
  return slash == std::string::npos
             ? plain_file_name(name)
             : plain_file_name(name.substr(0, slash)) && plain_file_name(name.substr(slash + 1));
}

namespace {

// The files of the folder open at `descriptor` (which it takes), named PREFIX + their name;
// where `depth` allows, the files of its folders too, one level down. Adds to `total`.
std::string read_folder(int descriptor, const std::filesystem::path& folder,
                        const std::string& prefix, int depth, std::size_t& total,
                        std::vector<SavedCopy>& outputs) {
  DIR* listing = fdopendir(descriptor);
  if (listing == nullptr) {
    const int error_number = errno;
    // A failed fdopendir has not taken the descriptor, so it is closed here; errno is saved first
    // because close may change it.
    close(descriptor);
    return "cannot read " + folder.string() + ": " + std::strerror(error_number);
  }
  std::string problem;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const std::string shown = (folder / name).string();
    if (!plain_file_name(name)) {
      problem = folder.string() + ": holds " + quoted_excerpt(name) +
                ", which no comparison writes there";
      break;
    }
    struct stat status {};
    // A symbolic link is not followed here, so a link to a folder goes on to the file branch,
    // which opens without following links either.
    if (fstatat(dirfd(listing), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
      if (depth == 0) {
        problem = shown + ": a folder, where only a workload's outputs are kept";
        break;
      }
      const int inner =
          openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) {
        problem = "cannot read " + shown + ": " + std::strerror(errno);
        break;
      }
      // The top call has depth 1 and this one 0, so a folder found further down is refused. The
      // inner call closes its own descriptor.
      problem = read_folder(inner, folder / name, prefix + name + "/", depth - 1, total, outputs);
      if (!problem.empty()) {
        break;
      }
      continue;
    }
    const OpenedFile opened = open_for_reading(dirfd(listing), name, FollowLinks::NO);
    if (!opened.error.empty()) {
      problem = "cannot read " + shown + ": " + opened.error;
      break;
    }
    std::string bytes;
    const std::string error = read_descriptor(opened.descriptor, LARGEST_KEPT_OUTPUT, bytes);
    close(opened.descriptor);
    // Counted before the file is kept; a total of exactly 256 MiB still passes.
    total += bytes.size();
    if (!error.empty() || total > LARGEST_KEPT_OUTPUTS_TOTAL) {
      problem = error.empty() ? "the outputs come to more than " +
                                    std::to_string(LARGEST_KEPT_OUTPUTS_TOTAL >> 20) + " MiB"
                              : "cannot read " + shown + ": " + error;
      break;
    }
    outputs.push_back({prefix + name, std::move(bytes)});
  }
  // Errors leave the loop by break rather than return so that this also closes the descriptor
  // behind the listing.
  closedir(listing);
  return problem;
}

}  // namespace

std::string read_kept_outputs(const std::filesystem::path& dir, std::vector<SavedCopy>& outputs) {
  const std::filesystem::path folder = dir / "outputs";
  const int descriptor =
      open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    const int error_number = errno;
    struct stat status {};
    if (lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      return folder.string() + ": a symbolic link, not the folder of its runs' outputs";
    }
    return "cannot read " + folder.string() + ": " + std::strerror(error_number);
  }
  std::size_t total = 0;
  // After a problem, outputs still holds the files read before it, so the list is whole only when
  // the result is empty.
  std::string problem = read_folder(descriptor, folder, "", 1, total, outputs);
  // In name order, so that the same folder is carried over the same way every time.
  std::sort(outputs.begin(), outputs.end(),
            [](const SavedCopy& a, const SavedCopy& b) { return a.file < b.file; });
  return problem;
}
