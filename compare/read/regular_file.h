// Opening a file for reading without ever blocking in open(): a FIFO or a device named where a
// file is expected would hold a plain open until some writer came, and no signal could end it
// cleanly. The file is opened without blocking, looked at, and only then read.
#ifndef HEAPSWEEP_COMPARE_READ_REGULAR_FILE_H
#define HEAPSWEEP_COMPARE_READ_REGULAR_FILE_H

#include <string>

// Whether a symbolic link is followed: yes for a file the user names, no for one that a
// results folder names, which must not reach outside it.
enum class FollowLinks { YES, NO };

// What may be read: a regular file only, or a character device too (/dev/null), which is then
// read without blocking, so that a terminal gives an error instead of a wait.
enum class FileKinds { REGULAR, REGULAR_OR_DEVICE };

struct OpenedFile {
  int descriptor = -1;  // to close; -1 when `error` says why not
  std::string error;    // "No such file or directory", "a FIFO, not a regular file", ...
};

// Opens `path` (relative to the folder descriptor `folder`, or AT_FDCWD) for reading, closed
// on exec.
OpenedFile open_for_reading(int folder, const std::string& path, FollowLinks follow,
                            FileKinds kinds = FileKinds::REGULAR);

// Reads `descriptor` to its end into `bytes`, stopping with an error once more than `limit`
// bytes came. Returns "" or the cause ("Input/output error", "more than LIMIT bytes").
std::string read_descriptor(int descriptor, std::size_t limit, std::string& bytes);

#endif
