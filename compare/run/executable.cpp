#include "compare/run/executable.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// What stops `path` from being run, or "".
std::string not_runnable(const std::filesystem::path& path) {
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::status(path, failed);
  if (status.type() == std::filesystem::file_type::not_found) {
    return "there is no file " + path.string();
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return path.string() + " is not a regular file";
  }
  if (access(path.c_str(), X_OK) != 0) {
    return path.string() + " is not executable";
  }
  char start[4] = {};
  std::ifstream(path, std::ios::binary).read(start, sizeof start);
  if (std::string(start, 4) !=
          "\x7f"
          "ELF" &&
      std::string(start, 2) != "#!") {
    return path.string() + " is neither an ELF executable nor a script starting with #!";
  }
  return "";
}

// PATH, or where it is unset or empty the system's default path, which execvp takes for an
// unset one (confstr's _CS_PATH, /bin:/usr/bin with glibc): an empty PATH is no reason to miss
// /usr/bin/gnuplot.
std::string search_path() {
  const char* path = std::getenv("PATH");
  if (path != nullptr && *path != '\0') {
    return path;
  }
  char fallback[256] = {};
  const std::size_t length = confstr(_CS_PATH, fallback, sizeof fallback);
  return length > 0 && length <= sizeof fallback ? fallback : "/bin:/usr/bin";
}

}  // namespace

Executable find_executable(const std::string& name) {
  if (name.empty()) {
    return {"", "an empty program name"};
  }
  if (name.find('/') != std::string::npos) {
    const std::filesystem::path path = std::filesystem::absolute(name);
    return {path.string(), not_runnable(path)};
  }
  std::istringstream folders(search_path());
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry of PATH is the current folder.
    const std::filesystem::path path =
        std::filesystem::absolute(std::filesystem::path(folder.empty() ? "." : folder) / name);
    if (not_runnable(path).empty()) {
      return {path.string(), ""};
    }
  }
  return {"", "no program " + name + " in PATH"};
}
