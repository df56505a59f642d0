#include "compare/read/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string read_report_file(const std::string& file, FollowLinks follow, std::string& bytes) {
  const int flags = O_RDONLY | O_CLOEXEC | (follow == FollowLinks::NO ? O_NOFOLLOW : 0);
  const int fd = open(file.c_str(), flags);
  if (fd < 0) {
    return "cannot read " + file + ": " + std::strerror(errno);
  }
  char chunk[4096];
  std::string error;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = "cannot read " + file + ": " + std::strerror(errno);
      break;
    }
    if (got == 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > LARGEST_REPORT_FILE) {
      error = file + ": not a report: more than heapsweep ever prints";
      break;
    }
  }
  close(fd);
  return error;
}
