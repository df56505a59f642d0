/*
 * Resolves this process's own executable through /proc, then tries the folder holding it and the
 * lib folder one level up, in that order.
 */
#include "compare/run/companion_file.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

std::string companion_file(const std::string& name, bool executable) {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) {
    return "";
  }
  for (const std::filesystem::path& place :
       {self.parent_path() / name, self.parent_path().parent_path() / "lib" /
                                       HEAPSWEEP_LIBRARY_ARCHITECTURE / "heapsweep" / name}) {
    // A copy without execute permission is passed over, so the next place can still supply one.
    if (std::filesystem::is_regular_file(place, failed) &&
        (!executable || access(place.c_str(), X_OK) == 0)) {
      return place.string();
    }
  }
  return "";
}
