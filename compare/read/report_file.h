// Reading a report from a file: whole, and only when it is as small as a report can be.
#ifndef HEAPSWEEP_COMPARE_READ_REPORT_FILE_H
#define HEAPSWEEP_COMPARE_READ_REPORT_FILE_H

#include <cstddef>
#include <string>

#include "compare/read/regular_file.h"

// A report is about 1.5 KB; what is much larger is not one, and is not read whole.
inline constexpr std::size_t LARGEST_REPORT_FILE = std::size_t{64} * 1024;

// Reads the whole file into `bytes`. Returns "" or "cannot read FILE: CAUSE" (a FIFO or a
// device is refused before anything waits on it), or "FILE: not a report: ..." when it is
// larger than any report.
std::string read_report_file(const std::string& file, FollowLinks follow, std::string& bytes);

// The same for the file `name` in the folder open as `folder`, never through a symbolic
// link; `shown` is the path the messages give.
std::string read_report_in(int folder, const std::string& name, const std::string& shown,
                           std::string& bytes);

#endif
