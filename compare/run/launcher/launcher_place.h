// Where the launcher that a command's measured runs go through is: found as the probe and the
// witness are.
#ifndef HEAPSWEEP_COMPARE_RUN_LAUNCHER_LAUNCHER_PLACE_H
#define HEAPSWEEP_COMPARE_RUN_LAUNCHER_LAUNCHER_PLACE_H

#include <string>

// heapsweep-launcher-64 (or -32, this build's class).
std::string launcher_name();

// The launcher beside this command (the build tree), else in ../lib/TRIPLET/heapsweep
// (installed); "" when there is none.
std::string find_launcher();

// Why a command cannot be measured without it.
std::string launcher_missing();

#endif
