// The raw reads behind the machine context: files, uname, the loaded C library, dpkg-query
// and a file's digest. Each says nothing when the system does not answer, and none waits
// without end.
#ifndef HEAPSWEEP_COMPARE_CONTEXT_SYSTEM_READS_H
#define HEAPSWEEP_COMPARE_CONTEXT_SYSTEM_READS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/context/machine_context.h"

// The whole of a small text file such as /proc/cpuinfo; nothing for a FIFO or a device.
std::optional<std::string> read_text_file(const std::string& path);

struct UnameReading {
  KernelIdentity kernel;
  std::string hostname;
};
std::optional<UnameReading> read_uname();

// The processors online now.
std::optional<int> online_logical_cores();

// "2.36".
std::string c_library_version();

// The C library this process runs with, the one a program started from it loads too.
std::optional<std::string> loaded_c_library();

// `path` made absolute with every symbolic link resolved; nothing if it does not exist.
std::optional<std::string> resolved_path(const std::string& path);

// What `argv` (run without a shell, found in PATH) prints on its standard output, when it
// exits with status 0. Its standard error is discarded. It runs in a process group of its own,
// ended after 5 s (with a note; the program is not asked again) or at once on an interrupt.
std::optional<std::string> command_output(const std::vector<std::string>& argv);

struct FileDigest {
  std::uint64_t size_bytes = 0;
  std::string sha256;  // lower-case hexadecimal
};
std::optional<FileDigest> digest_file(const std::string& path);

#endif
