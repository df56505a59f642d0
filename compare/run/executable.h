// Finding the program a run starts, once, so that what is checked is what runs.
#ifndef HEAPSWEEP_COMPARE_RUN_EXECUTABLE_H
#define HEAPSWEEP_COMPARE_RUN_EXECUTABLE_H

#include <string>

struct Executable {
  std::string path;   // absolute
  std::string error;  // why `name` cannot be run, or ""
};

// `name` as the shell finds it: a name with a '/' as it stands, one without in the folders of
// PATH (the system's default path, /bin:/usr/bin, when PATH is unset or empty). It must be a
// regular file that can be executed and starts as an ELF executable or a
// "#!" script; otherwise `error` says why not.
Executable find_executable(const std::string& name);

#endif
