#include "compare/run/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Every run creates, reads and removes its files here: on a disk's /tmp (ext4) that cost a run
// capped at 64 KiB 1.85-1.99 ms where /dev/shm took 1.51-1.68 (bench/capped_run.cpp, glibc).
constexpr const char* MEMORY_FOLDER = "/dev/shm";

bool try_in(const std::filesystem::path& parent, const std::string& prefix, ScratchFolder& made) {
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    made.error = "in " + parent.string() + ": " + std::strerror(errno);
    return false;
  }
  made.path = pattern;
  made.error.clear();
  return true;
}

}  // namespace

ScratchFolder make_scratch_folder(const std::string& prefix) {
  ScratchFolder made;
  const char* chosen = std::getenv("TMPDIR");
  if (chosen != nullptr && *chosen != '\0') {
    try_in(chosen, prefix, made);
    return made;
  }
  // Where /dev/shm is missing or takes nothing, mkdtemp says so and /tmp serves.
  if (!try_in(MEMORY_FOLDER, prefix, made)) {
    try_in("/tmp", prefix, made);
  }
  return made;
}
