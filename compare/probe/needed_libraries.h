// The libraries an ELF program names as needed (DT_NEEDED), as far as a sanitized program's
// runtime goes: AddressSanitizer refuses to start unless its runtime comes first in the list of
// libraries, so a run that preloads the probe preloads that runtime before it.
#ifndef HEAPSWEEP_COMPARE_PROBE_NEEDED_LIBRARIES_H
#define HEAPSWEEP_COMPARE_PROBE_NEEDED_LIBRARIES_H

#include <string>
#include <vector>

// The DT_NEEDED names of the ELF file at `path`, in order; none for a file that is not one.
std::vector<std::string> needed_libraries(const std::string& path);

// The needed "libasan.so.N" of a program built with AddressSanitizer, or "".
std::string sanitizer_runtime_of(const std::string& path);

#endif
