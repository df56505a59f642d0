// Reading a report from a file: whole, and only when it is as small as a report can be.
#ifndef HEAPSWEEP_COMPARE_READ_REPORT_FILE_H
#define HEAPSWEEP_COMPARE_READ_REPORT_FILE_H

#include <cstddef>
#include <string>

// A report is about 1.5 KB; what is much larger is not one, and is not read whole.
inline constexpr std::size_t LARGEST_REPORT_FILE = 64 * 1024;

// Whether a symbolic link is followed: yes for a file the user names, no for one that a
// results folder names, which must not reach outside it.
enum class FollowLinks { YES, NO };

// Reads the whole file into `bytes`. Returns "" or "cannot read FILE: CAUSE", or
// "FILE: not a report: ..." when it is larger than any report.
std::string read_report_file(const std::string& file, FollowLinks follow, std::string& bytes);

#endif
