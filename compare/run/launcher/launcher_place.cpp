#include "compare/run/launcher/launcher_place.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

std::string launcher_name() {
  return "heapsweep-launcher-" + std::to_string(sizeof(void*) * 8);
}

std::string find_launcher() {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) {
    return "";
  }
  for (const std::filesystem::path& place :
       {self.parent_path() / launcher_name(), self.parent_path().parent_path() / "lib" /
                                                  HEAPSWEEP_LIBRARY_ARCHITECTURE / "heapsweep" /
                                                  launcher_name()}) {
    if (std::filesystem::is_regular_file(place, failed) && access(place.c_str(), X_OK) == 0) {
      return place.string();
    }
  }
  return "";
}

std::string launcher_missing() {
  return "no " + launcher_name() +
         " beside heapsweep-compare or in its ../lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE
         "/heapsweep, which every measured run of a command goes through so that its peak "
         "memory is its own and not heapsweep-compare's (build or install it)";
}
