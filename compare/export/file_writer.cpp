/*
 * Writes files under a temporary name and then moves them to their final one, turning a failure's
 * errno into a message. hold_folder sets the one piece of shared state, the held folder, and
 * FilePlace resolves a path against it into a folder descriptor and a last name, the pair that the
 * openat family of calls takes. write_new_file does its writing through one FilePlace and leaves
 * the move to publish_file, which resolves both names afresh. Until hold_folder has been called,
 * and for paths outside that folder, the path is used as given.
 */
#include "compare/export/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

struct HeldFolder {
  std::filesystem::path path;  // lexically normal
  int descriptor = -1;
};

HeldFolder held;

// The part of `path` below the held folder, or nothing.
std::optional<std::filesystem::path> below_held(const std::filesystem::path& path) {
  if (held.descriptor < 0) {
    return std::nullopt;
  }
  // The comparison is of names only and never looks at the disk. With /r/out held, /r/out/a.svg
  // gives a.svg, while /r/x gives ../x and is turned down below, as is the folder itself.
  const std::filesystem::path rest = path.lexically_normal().lexically_relative(held.path);
  if (rest.empty() || rest == "." || *rest.begin() == "..") {
    return std::nullopt;
  }
  return rest;
}

// Writes all of `bytes`; returns 0 or the errno of the failed write.
int write_all(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    // A short write just goes round again for the rest. A write of 0 bytes sets no errno, so it is
    // reported as EIO instead of looping forever.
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

void hold_folder(const std::filesystem::path& folder, int descriptor) {
  if (held.descriptor >= 0) {
    close(held.descriptor);
  }
  held = {folder.lexically_normal(), descriptor};
}

int held_folder_descriptor() {
  return held.descriptor;
}

FilePlace::FilePlace(const std::filesystem::path& path) {
  const std::optional<std::filesystem::path> rest = below_held(path);
  if (!rest) {
    // With AT_FDCWD and the whole path as the name, the calls behave like their plain forms, and
    // links in the folders on the way are followed.
    folder_ = AT_FDCWD;
    name_ = path.string();
    return;
  }
  folder_ = held.descriptor;
  // For a/b/c.dat this opens a, then b inside a, closes a, and keeps c.dat as the name without
  // opening it.
  for (auto part = rest->begin(); part != rest->end(); ++part) {
    if (std::next(part) == rest->end()) {
      name_ = part->string();
      break;
    }
    const int next =
        openat(folder_, part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The first folder_ is the held descriptor itself, which must stay open for later files; only
    // folders opened in this loop are closed.
    if (owned_) {
      close(folder_);
    }
    if (next < 0) {
      error_ = errno;
      folder_ = -1;
      owned_ = false;
      return;
    }
    folder_ = next;
    owned_ = true;
  }
}

FilePlace::~FilePlace() {
  if (owned_) {
    close(folder_);
  }
}

std::string path_for_another_process(const std::filesystem::path& path) {
  const std::optional<std::filesystem::path> rest = below_held(path);
  if (!rest) {
    return path.string();
  }
  // The process number is spelled out because /proc/self would mean the other process when it
  // opens the path. The result works only while this process runs and keeps the folder held.
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held.descriptor) + "/" +
         rest->string();
}

void remove_file(const std::filesystem::path& path) {
  const FilePlace place(path);
  if (place.error() == 0) {
    unlinkat(place.folder(), place.name().c_str(), 0);
  }
}

int make_folder(const std::filesystem::path& path) {
  const FilePlace place(path);
  if (place.error() != 0) {
    return place.error();
  }
  return mkdirat(place.folder(), place.name().c_str(), 0777) == 0 ? 0 : errno;
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::string name(1, '.');
  // The process number keeps two processes writing the same file apart, and staying in the same
  // folder lets the later step be a plain rename.
  name.append(path.filename().string()).append(".partial-").append(std::to_string(getpid()));
  return path.parent_path() / name;
}

std::string publish_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const FilePlace source(from);
  const FilePlace target(to);
  if (source.error() != 0 || target.error() != 0) {
    return cannot_write(to, source.error() != 0 ? source.error() : target.error());
  }
  const char* from_name = source.name().c_str();
  const char* to_name = target.name().c_str();
  if (renameat2(source.folder(), from_name, target.folder(), to_name, RENAME_NOREPLACE) == 0) {
    return "";
  }
  int error_number = errno;
  // A file system without RENAME_NOREPLACE: a hard link, which also never replaces.
  if (error_number == EINVAL &&
      linkat(source.folder(), from_name, target.folder(), to_name, 0) == 0) {
    unlinkat(source.folder(), from_name, 0);
    return "";
  }
  // Still EINVAL here means the hard link was tried and failed too, so errno now holds the link's
  // cause, such as EEXIST for a name already taken.
  if (error_number == EINVAL) {
    error_number = errno;
  }
  // A failed move also deletes the source, so the caller cannot try again with the same file.
  unlinkat(source.folder(), from_name, 0);
  return cannot_write(to, error_number);
}

std::string write_new_file(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temporary = temporary_beside(path);
  int error_number = 0;
  {
    const FilePlace place(temporary);
    if (place.error() != 0) {
      return cannot_write(path, place.error());
    }
    // O_EXCL makes a leftover temporary of the same name an error instead of something to write
    // into.
    const int descriptor = openat(place.folder(), place.name().c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
      return cannot_write(path, errno);
    }
    error_number = write_all(descriptor, bytes);
    // Closing can report a write error that came late, so it counts as a failure, but an earlier
    // error from write_all is the one kept.
    if (close(descriptor) != 0 && error_number == 0) {
      error_number = errno;
    }
    if (error_number != 0) {
      unlinkat(place.folder(), place.name().c_str(), 0);
      return cannot_write(path, error_number);
    }
  }
  return publish_file(temporary, path);
}

std::string write_standard_output(const std::string& what, const std::string& bytes) {
  // The bytes go straight to the descriptor, past stdio's buffer; without this flush, text printed
  // earlier could come out after them.
  std::fflush(stdout);
  if (const int error_number = write_all(STDOUT_FILENO, bytes); error_number != 0) {
    std::string message = "cannot write ";
    return message.append(what).append(" to standard output: ").append(std::strerror(error_number));
  }
  return "";
}
