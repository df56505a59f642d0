#include "compare/context/system_reads.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "compare/context/system_text.h"

namespace {

// Reads `fd` to its end; false on a read error.
bool read_to_end(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

// The status `child` exited with; nothing when a signal ended it.
std::optional<int> exit_status_of(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

}  // namespace

std::optional<std::string> read_text_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  const bool read_all = read_to_end(fd, text);
  close(fd);
  return read_all ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<UnameReading> read_uname() {
  utsname names{};
  if (uname(&names) != 0) {
    return std::nullopt;
  }
  return UnameReading{{names.sysname, names.release, names.version, names.machine}, names.nodename};
}

std::optional<int> online_logical_cores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? std::optional<int>(static_cast<int>(cores)) : std::nullopt;
}

std::string c_library_version() {
  return gnu_get_libc_version();
}

std::optional<std::string> loaded_c_library() {
  // The object that holds one of the C library's own functions is the C library.
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &where) == 0 ||
      where.dli_fname == nullptr) {
    return std::nullopt;
  }
  return resolved_path(where.dli_fname);
}

std::optional<std::string> resolved_path(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path resolved = std::filesystem::canonical(path, failed);
  return failed ? std::nullopt : std::optional<std::string>(resolved.string());
}

std::optional<std::string> command_output(const std::vector<std::string>& argv) {
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);

  int output[2];
  if (argv.empty() || pipe2(output, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  std::string bytes;
  const bool read_all = failed == 0 && read_to_end(output[0], bytes);
  close(output[0]);
  if (failed != 0) {
    return std::nullopt;
  }
  const std::optional<int> status = exit_status_of(child);
  return read_all && status == 0 ? std::optional<std::string>(bytes) : std::nullopt;
}

std::optional<FileDigest> digest_file(const std::string& path) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                                &std::fclose);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hashing(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  if (!file || !hashing || EVP_DigestInit_ex(hashing.get(), EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  // The size is that of the bytes hashed, so the two always describe the same file.
  FileDigest digest;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (EVP_DigestUpdate(hashing.get(), chunk, got) != 1) {
      return std::nullopt;
    }
    digest.size_bytes += got;
  }
  std::vector<unsigned char> sha256(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (std::ferror(file.get()) != 0 ||
      EVP_DigestFinal_ex(hashing.get(), sha256.data(), &length) != 1) {
    return std::nullopt;
  }
  sha256.resize(length);
  digest.sha256 = hex_digits(sha256);
  return digest;
}
