/*
 * Opens a file without waiting, checks what was opened and reads it up to a limit.
 * open_for_reading hands over a descriptor that the caller must close, and read_descriptor takes
 * it from there. Failures come back as text, with "" for success.
 */
#include "compare/read/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  return "not a plain file";
}

}  // namespace

OpenedFile open_for_reading(int folder, const std::string& path, FollowLinks follow,
                            FileKinds kinds) {
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow == FollowLinks::NO ? O_NOFOLLOW : 0);
  int descriptor = -1;
  while ((descriptor = openat(folder, path.c_str(), flags)) < 0 && errno == EINTR) {
  }
  if (descriptor < 0) {
    // With O_NOFOLLOW, ELOOP means that the last part of the path is a link; when links are
    // followed it means too many of them, and the system's own text fits.
    return {-1, errno == ELOOP && follow == FollowLinks::NO ? "a symbolic link, not a file"
                                                            : std::strerror(errno)};
  }
  struct stat status {};
  // Asking the descriptor rather than the path makes sure that the file checked is the one read
  // later.
  if (fstat(descriptor, &status) != 0) {
    // Saved first, because close may change errno.
    const int error_number = errno;
    close(descriptor);
    return {-1, std::strerror(error_number)};
  }
  const bool device = S_ISCHR(status.st_mode) && kinds == FileKinds::REGULAR_OR_DEVICE;
  if (!S_ISREG(status.st_mode) && !device) {
    close(descriptor);
    return {-1, std::string(kind_of(status.st_mode)) + ", not a regular file"};
  }
  // A regular file never blocks; a device keeps O_NONBLOCK, so that reading it cannot wait.
  if (!device && fcntl(descriptor, F_SETFL, 0) != 0) {
    const int error_number = errno;
    close(descriptor);
    return {-1, std::strerror(error_number)};
  }
  return {descriptor, ""};
}

std::string read_descriptor(int descriptor, std::size_t limit, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::strerror(errno);
    }
    if (got == 0) {
      return "";
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
    // Tested after appending, so `bytes` ends up longer than the limit when the file is too large,
    // and a file of exactly `limit` bytes passes. Anything already in `bytes` counts too.
    if (bytes.size() > limit) {
      return "more than " + std::to_string(limit) + " bytes";
    }
  }
}
