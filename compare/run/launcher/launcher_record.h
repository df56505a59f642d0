// The launcher's record of the command it ran (launcher_format.h), read back without trusting
// it: one whole line of the launcher's format, or nothing.
#ifndef HEAPSWEEP_COMPARE_RUN_LAUNCHER_LAUNCHER_RECORD_H
#define HEAPSWEEP_COMPARE_RUN_LAUNCHER_LAUNCHER_RECORD_H

#include <cstdint>
#include <optional>
#include <string>

#include "compare/run/resource_usage.h"

struct LauncherRecord {
  bool started = false;  // false: the command could not be exec'd (or forked for)
  int error_number = 0;  // why not
  ResourceUsage usage;   // every reaped process of the command, none of the launcher's own
  std::uint64_t wall_nanoseconds = 0;
  int status = 0;  // wait4's status word for the command
};

std::optional<LauncherRecord> parse_launcher_record(const std::string& bytes);

#endif
