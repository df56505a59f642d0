// What an ELF file is, as far as a preloaded library goes: the loader that would load it is
// named in its PT_INTERP header, and a file without one (a static program, static-pie included)
// runs with no loader, so LD_PRELOAD never reaches it.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_PROGRAM_KIND_H
#define HEAPSWEEP_COMPARE_WORKLOAD_PROGRAM_KIND_H

#include <string>

struct ProgramKind {
  bool elf = false;  // false: `error` says why it could not be read as one
  int bits = 0;      // 32 or 64
  bool has_interpreter = false;
  std::string error;
};

ProgramKind program_kind(const std::string& path);

#endif
