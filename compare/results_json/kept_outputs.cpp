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

bool plain_file_name(const std::string& name) {
  return !name.empty() && name[0] != '.' && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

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
  DIR* listing = fdopendir(descriptor);
  if (listing == nullptr) {
    const int error_number = errno;
    close(descriptor);
    return "cannot read " + folder.string() + ": " + std::strerror(error_number);
  }
  std::string problem;
  std::size_t total = 0;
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
    const OpenedFile opened = open_for_reading(dirfd(listing), name, FollowLinks::NO);
    if (!opened.error.empty()) {
      problem = "cannot read " + shown + ": " + opened.error;
      break;
    }
    std::string bytes;
    const std::string error = read_descriptor(opened.descriptor, LARGEST_KEPT_OUTPUT, bytes);
    close(opened.descriptor);
    total += bytes.size();
    if (!error.empty() || total > LARGEST_KEPT_OUTPUTS_TOTAL) {
      problem = error.empty() ? folder.string() + ": its files come to more than " +
                                    std::to_string(LARGEST_KEPT_OUTPUTS_TOTAL >> 20) + " MiB"
                              : "cannot read " + shown + ": " + error;
      break;
    }
    outputs.push_back({name, std::move(bytes)});
  }
  closedir(listing);
  // In name order, so that the same folder is carried over the same way every time.
  std::sort(outputs.begin(), outputs.end(),
            [](const SavedCopy& a, const SavedCopy& b) { return a.file < b.file; });
  return problem;
}
