// The folder a comparison writes into: always one that holds nothing of the user's, held by its
// descriptor from the moment it is made or taken (file_writer.h).
#ifndef HEAPSWEEP_COMPARE_EXPORT_OUT_FOLDER_H
#define HEAPSWEEP_COMPARE_EXPORT_OUT_FOLDER_H

#include <filesystem>
#include <string>

struct OutFolder {
  std::filesystem::path path;
  std::string error;  // why there is none, or ""
  int status = 0;     // the exit status that error leaves, where the caller sets one
};

// The folder given with --out: made when it does not exist (its parents too), taken when it
// is an empty folder, refused when it holds anything or is not a folder (a symlink included).
OutFolder take_given_folder(const std::filesystem::path& path);

// A new folder named `base`, or `base`-2, -3, ... when that name is taken: two comparisons
// started in the same second get a folder each.
OutFolder make_new_folder(const std::string& base);

// Makes the reports/ folder inside `out`. Returns "" or what failed.
std::string make_reports_folder(const std::filesystem::path& out);

#endif
