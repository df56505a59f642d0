// The one place that puts results into files. A result file appears whole or not at all: its
// bytes go to a temporary beside it, which is renamed to the file's name only when every write
// and the close succeeded, and never over anything already there, a symlink included.
//
// The results folder, once made, is held by its descriptor: every file below its path is
// reached through that descriptor (openat, renameat2, unlinkat), each folder on the way opened
// without following a symbolic link, so that a folder renamed or replaced by a symbolic link
// mid-run splits nothing and takes no file elsewhere.
#ifndef HEAPSWEEP_COMPARE_EXPORT_FILE_WRITER_H
#define HEAPSWEEP_COMPARE_EXPORT_FILE_WRITER_H

#include <filesystem>
#include <string>

// From now on, `folder` (as the comparison names it) is reached through `descriptor`, an open
// folder that this takes over; a folder held before is let go.
void hold_folder(const std::filesystem::path& folder, int descriptor);

// The descriptor of the held folder, or -1.
int held_folder_descriptor();

// A file's folder, open, and its name in it: the held folder's descriptor (or one opened below
// it without following links) where `path` lies below the held folder, AT_FDCWD otherwise.
class FilePlace {
 public:
  explicit FilePlace(const std::filesystem::path& path);
  FilePlace(const FilePlace&) = delete;
  FilePlace& operator=(const FilePlace&) = delete;
  ~FilePlace();
  [[nodiscard]] int folder() const { return folder_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // The errno of a folder on the way that could not be opened, or 0.
  [[nodiscard]] int error() const { return error_; }

 private:
  int folder_ = -1;
  bool owned_ = false;
  std::string name_;
  int error_ = 0;
};

// `path` as another process (gnuplot) reaches the same file: through this process's descriptor
// of the held folder (/proc/PID/fd/N/...) where it lies below it, else as it is.
std::string path_for_another_process(const std::filesystem::path& path);

// Writes `bytes` as the new file `path`. Returns "" or "cannot write PATH: CAUSE".
std::string write_new_file(const std::filesystem::path& path, const std::string& bytes);

// Gives the finished file `from` the new name `to`, never replacing what is at `to`. Returns
// "" or "cannot write TO: CAUSE".
std::string publish_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file `path`, if there is one; nothing is said.
void remove_file(const std::filesystem::path& path);

// Makes the new folder `path`. Returns 0 or the errno.
int make_folder(const std::filesystem::path& path);

// Where a file is written before it is published: a hidden name beside `path`.
std::filesystem::path temporary_beside(const std::filesystem::path& path);

// Writes `bytes` to standard output and flushes nothing else. Returns "" or
// "cannot write WHAT to standard output: CAUSE".
std::string write_standard_output(const std::string& what, const std::string& bytes);

#endif
