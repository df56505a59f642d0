#include "compare/probe/blocks_kept.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>

// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's answers are functions
namespace probe {
namespace {

// The file of this process in the companion's folder: the process group's leader, which the
// companion started, apart from any child it forks.
bool answer_file(Text& path) {
  const char* folder = answer_folder();
  if (folder == nullptr) {
    return false;
  }
  path.add(folder);
  if (getpid() == getpgrp()) {
    path.add("/leader");
  } else {
    path.add("/child-");
    path.add(static_cast<unsigned long long>(getpid()));
  }
  return true;
}

}  // namespace

void append_answer(const Text& line) {
  Text path;
  if (!answer_file(path)) {
    return;
  }
  const int file = open(path.bytes, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) {
    return;
  }
  // One write of the whole line, so that lines of several processes never interleave.
  [[maybe_unused]] const ssize_t written = write(file, line.bytes, line.size);
  close(file);
}

std::size_t c_library_bytes_in_use() {
  using Info2 = struct mallinfo2 (*)();
  if (const auto info2 = reinterpret_cast<Info2>(dlsym(RTLD_NEXT, "mallinfo2")); info2 != nullptr) {
    const struct mallinfo2 info = info2();
    return info.uordblks + info.hblkhd;
  }
  using Info = struct mallinfo (*)();
  if (const auto info = reinterpret_cast<Info>(dlsym(RTLD_NEXT, "mallinfo")); info != nullptr) {
    const struct mallinfo old = info();
    return static_cast<std::size_t>(old.uordblks) + static_cast<std::size_t>(old.hblkhd);
  }
  return 0;
}

void tell_blocks_after_sweep(Malloc heap_malloc, std::uint64_t largest) {
  const int saved_errno = errno;
  using Free = void (*)(void*);
  const auto heap_free = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "free"));
  unsigned long long handed_over = 0;
  for (std::uint64_t size = 1; size <= largest && handed_over == 0; size *= 2) {
    const std::size_t before = c_library_bytes_in_use();
    void* block = heap_malloc(static_cast<std::size_t>(size));
    if (block == nullptr) {
      break;  // refused: the sweep was too, and its report says so
    }
    if (c_library_bytes_in_use() >= before + size) {
      handed_over = size;
    }
    if (heap_free != nullptr) {
      heap_free(block);
    }
  }
  Text line;
  line.add("swept-blocks ");
  line.add(static_cast<unsigned long long>(largest));
  line.add(" ");
  line.add(handed_over);
  line.add("\n");
  append_answer(line);
  errno = saved_errno;
}

}  // namespace probe
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
