// The outputs/ folder of an earlier comparison on commands: what each run of a command printed,
// kept as it was, to be carried whole into the new folder.
#ifndef HEAPSWEEP_COMPARE_RESULTS_JSON_KEPT_OUTPUTS_H
#define HEAPSWEEP_COMPARE_RESULTS_JSON_KEPT_OUTPUTS_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/read/saved_reports.h"

// No kept output is larger, nor all of them together: the folder is read whole before anything
// is written.
inline constexpr std::size_t LARGEST_KEPT_OUTPUT = std::size_t{16} * 1024 * 1024;
inline constexpr std::size_t LARGEST_KEPT_OUTPUTS_TOTAL = std::size_t{256} * 1024 * 1024;

// A plain file name: letters, digits, '-', '_', '.', not starting with '.'.
bool plain_file_name(const std::string& name);

// A kept output's name inside outputs/: WORKLOAD/FILE, each a plain name, as the runs write
// them; or a plain FILE.
bool plain_output_name(const std::string& name);

// Reads every file of DIR/outputs, which must be a folder (no symbolic link) holding regular
// files with plain names, or folders of such files one level down (a workload's). Returns "" or
// what is wrong, naming the file.
std::string read_kept_outputs(const std::filesystem::path& dir, std::vector<SavedCopy>& outputs);

#endif
