// A command with a known number of heap calls, for the explaining run's counts: each step
// allocates, fills and frees a known number of blocks, in this process or in one it starts.
// Usage: workload_mallocs_fixture STEP...; a STEP is
//   malloc N   N blocks of 100 bytes by malloc, then freed
//   new N      N blocks of 100 bytes by operator new, then deleted
//   fork N     a forked child makes N mallocs and ends by _exit, which runs no destructor
//   exec N     a forked child execs this program to make N mallocs
//   threads N  four threads make N mallocs each at once
//   fail       "failed on purpose" on standard error, and status 3
//   abort      ends by SIGABRT
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void allocate(long count) {
  std::vector<void*> blocks;
  blocks.reserve(static_cast<std::size_t>(count));
  for (long k = 0; k < count; ++k) {
    void* block = std::malloc(100);
    if (block == nullptr) {
      std::exit(4);
    }
    std::memset(block, static_cast<int>(k), 100);
    blocks.push_back(block);
  }
  for (void* block : blocks) {
    std::free(block);
  }
}

void allocate_with_new(long count) {
  std::vector<char*> blocks;
  blocks.reserve(static_cast<std::size_t>(count));
  for (long k = 0; k < count; ++k) {
    blocks.push_back(new char[100]);
    blocks.back()[k % 100] = 1;
  }
  for (char* block : blocks) {
    delete[] block;
  }
}

int wait_for(pid_t child) {
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return 5;
  }
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string step = argv[k];
    if (step == "fail") {
      std::fputs("failed on purpose\n", stderr);
      return 3;
    }
    if (step == "abort") {
      std::abort();
    }
    if (k + 1 >= argc) {
      return 2;
    }
    const long count = std::strtol(argv[++k], nullptr, 10);
    if (step == "malloc") {
      allocate(count);
    } else if (step == "new") {
      allocate_with_new(count);
    } else if (step == "threads") {
      std::vector<std::thread> threads;
      threads.reserve(4);
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back(allocate, count);
      }
      for (std::thread& thread : threads) {
        thread.join();
      }
    } else if (step == "fork") {
      const pid_t child = fork();
      if (child == 0) {
        allocate(count);
        _exit(0);
      }
      if (wait_for(child) != 0) {
        return 5;
      }
    } else if (step == "exec") {
      const pid_t child = fork();
      if (child == 0) {
        execl("/proc/self/exe", argv[0], "malloc", argv[k], static_cast<char*>(nullptr));
        _exit(6);
      }
      if (wait_for(child) != 0) {
        return 5;
      }
    } else {
      return 2;
    }
  }
  return 0;
}
