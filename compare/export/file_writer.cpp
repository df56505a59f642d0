#include "compare/export/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Writes all of `bytes`; returns 0 or the errno of the failed write.
int write_all(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return wrote < 0 ? errno : EIO;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

std::string cannot_write(const std::filesystem::path& path, int error_number) {
  std::string message = "cannot write ";
  return message.append(path.string()).append(": ").append(std::strerror(error_number));
}

}  // namespace

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::string name(1, '.');
  name.append(path.filename().string()).append(".partial-").append(std::to_string(getpid()));
  return path.parent_path() / name;
}

std::string publish_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return "";
  }
  int error_number = errno;
  // A file system without RENAME_NOREPLACE: a hard link, which also never replaces.
  if (error_number == EINVAL && link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return "";
  }
  if (error_number == EINVAL) {
    error_number = errno;
  }
  unlink(from.c_str());
  return cannot_write(to, error_number);
}

std::string write_new_file(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temporary = temporary_beside(path);
  const int descriptor =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    return cannot_write(path, errno);
  }
  int error_number = write_all(descriptor, bytes);
  if (close(descriptor) != 0 && error_number == 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    unlink(temporary.c_str());
    return cannot_write(path, error_number);
  }
  return publish_file(temporary, path);
}

std::string write_standard_output(const std::string& what, const std::string& bytes) {
  std::fflush(stdout);
  if (const int error_number = write_all(STDOUT_FILENO, bytes); error_number != 0) {
    std::string message = "cannot write ";
    return message.append(what).append(" to standard output: ").append(std::strerror(error_number));
  }
  return "";
}
