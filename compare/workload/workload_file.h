// A file of workloads, for --workloads FILE: one a line, "NAME PROGRAM ARGS...", split on
// blanks (spaces and tabs). A line whose first non-blank character is '#' is a comment; blank
// lines are skipped. There is no quoting and no escape: an argument holding a blank, or a
// command that needs a shell, is given as "NAME sh -c ..." on the command line instead.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_WORKLOAD_FILE_H
#define HEAPSWEEP_COMPARE_WORKLOAD_WORKLOAD_FILE_H

#include <string>
#include <vector>

#include "compare/workload/workload.h"

struct WorkloadLines {
  std::vector<Workload> workloads;  // in the order of the lines
  std::string error;                // "FILE line 3: ...", or ""
};

// The workloads of `text`, read from `file` (named in errors only). Names are not checked here.
WorkloadLines parse_workload_lines(const std::string& text, const std::string& file);

// Reads `file` (a regular file of at most MOST_WORKLOAD_FILE_BYTES) and parses it.
WorkloadLines read_workload_file(const std::string& file);

inline constexpr std::size_t MOST_WORKLOAD_FILE_BYTES = std::size_t{1} << 20;

#endif
