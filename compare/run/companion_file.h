// Where the companion finds the files it puts into its runs (the probe, the witness, the
// explaining and counting libraries, the launcher): in the build tree beside this command, else
// where it is installed, PREFIX/lib/TRIPLET/heapsweep beside PREFIX/bin.
#ifndef HEAPSWEEP_COMPARE_RUN_COMPANION_FILE_H
#define HEAPSWEEP_COMPARE_RUN_COMPANION_FILE_H

#include <string>

// The path of the regular file `name` in the first of those places that has one (and, where
// `executable`, that this process may run), or "".
std::string companion_file(const std::string& name, bool executable = false);

#endif
