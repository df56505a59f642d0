// The private folder where the companion's preloaded libraries write back what they saw of a
// run (the probe's answers, the witness's records), made with mkdtemp (mode 0700, a new name).
#ifndef HEAPSWEEP_COMPARE_RUN_SCRATCH_FOLDER_H
#define HEAPSWEEP_COMPARE_RUN_SCRATCH_FOLDER_H

#include <string>

struct ScratchFolder {
  std::string path;   // empty where none could be made
  std::string error;  // why, naming the place tried
};

// Under TMPDIR where the user set one; else under /dev/shm, which is memory on Linux, falling
// back to /tmp where it is missing or takes nothing. `prefix` starts the folder's name
// ("heapsweep-compare-probe").
ScratchFolder make_scratch_folder(const std::string& prefix);

#endif
