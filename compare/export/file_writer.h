// The one place that puts results into files. A result file appears whole or not at all: its
// bytes go to a temporary beside it, which is renamed to the file's name only when every write
// and the close succeeded, and never over anything already there, a symlink included.
#ifndef HEAPSWEEP_COMPARE_EXPORT_FILE_WRITER_H
#define HEAPSWEEP_COMPARE_EXPORT_FILE_WRITER_H

#include <filesystem>
#include <string>

// Writes `bytes` as the new file `path`. Returns "" or "cannot write PATH: CAUSE".
std::string write_new_file(const std::filesystem::path& path, const std::string& bytes);

// Gives the finished file `from` the new name `to`, never replacing what is at `to`. Returns
// "" or "cannot write TO: CAUSE".
std::string publish_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Where a file is written before it is published: a hidden name beside `path`.
std::filesystem::path temporary_beside(const std::filesystem::path& path);

// Writes `bytes` to standard output and flushes nothing else. Returns "" or
// "cannot write WHAT to standard output: CAUSE".
std::string write_standard_output(const std::string& what, const std::string& bytes);

#endif
