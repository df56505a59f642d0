// What a finished run cost the system.
#ifndef HEAPSWEEP_COMPARE_RUN_RESOURCE_USAGE_H
#define HEAPSWEEP_COMPARE_RUN_RESOURCE_USAGE_H

#include <cstdint>

// The finished program's resource usage, as wait4 reports it.
struct ResourceUsage {
  double user_seconds = 0;
  double system_seconds = 0;
  std::int64_t peak_resident_kib = 0;  // ru_maxrss
  std::int64_t minor_faults = 0;
  std::int64_t major_faults = 0;
  std::int64_t voluntary_switches = 0;
  std::int64_t involuntary_switches = 0;
};

#endif
