/*
 * Names the launcher by this build's pointer width, looks it up through companion_file and words
 * the message for its absence.
 */
#include "compare/run/launcher/launcher_place.h"

#include "compare/run/companion_file.h"

std::string launcher_name() {
  return "heapsweep-launcher-" + std::to_string(sizeof(void*) * 8);
}

std::string find_launcher() {
  // The launcher is executed, so a file without that permission does not count.
  return companion_file(launcher_name(), true);
}

std::string launcher_missing() {
  return "no " + launcher_name() +
         " beside heapsweep-compare or in its ../lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE
         "/heapsweep, which every measured run of a command goes through so that its peak "
         "memory is its own and not heapsweep-compare's (build or install it)";
}
