// The machine a comparison ran on, the heaps and the heapsweep (or the commands' programs) it
// ran, and how it was asked for: enough that two result folders from two machines, or from two
// builds, tell apart. Whatever could not be found out is empty, never a made-up 0 or "".
#ifndef HEAPSWEEP_COMPARE_CONTEXT_MACHINE_CONTEXT_H
#define HEAPSWEEP_COMPARE_CONTEXT_MACHINE_CONTEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KernelIdentity {  // as uname(2) tells it
  std::string sysname;   // "Linux"
  std::string release;   // "6.1.0-28-amd64"
  std::string version;   // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.119-1 (2024-11-22)"
  std::string machine;   // "x86_64"
};

struct HeapContext {
  std::string name;
  bool preloaded = false;              // false for the C library's own heap
  std::optional<std::string> library;  // resolved and absolute; the C library for its heap
  std::optional<std::string> package;  // the Debian package that owns it, "libc6:amd64"
  std::optional<std::string> package_version;
  std::vector<std::string> settings = {};       // a variant's VARIABLE=VALUE
  std::string variant_of = {};                  // the heap a variant varies, or ""
  std::vector<std::string> saved_reports = {};  // reports saved elsewhere: machine unknown
  std::optional<std::string> malloc_from = {};  // the object its runs' malloc resolved to
};

struct ProgramContext {  // the heapsweep that ran, or a command's program
  std::string path;      // absolute, symbolic links resolved where they could be
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> sha256;  // lower-case hexadecimal
};

struct WorkloadProgram {  // what a workload ran in heapsweep's place
  std::string name;       // the workload's
  ProgramContext program;
};

struct MachineContext {
  std::optional<std::string> compared_at;  // UTC, ISO 8601: "2026-12-20T05:16:47Z"
  std::optional<std::string> hostname;
  std::optional<std::string> cpu_model;
  std::optional<int> logical_cores;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<KernelIdentity> kernel;
  std::optional<std::string> c_library_version;             // "2.36"
  std::optional<std::string> transparent_hugepage_enabled;  // "always", "madvise" or "never"
  std::optional<std::string> transparent_hugepage_defrag;
  std::vector<HeapContext> heaps;
  ProgramContext program;  // its path empty where no heapsweep ran
  // With commands, each workload's program; empty for the sweep, and in folders written before
  // the commands' programs were recorded (their `program` is then the first workload's).
  std::vector<WorkloadProgram> workload_programs = {};
  std::uint64_t seed = 0;
  std::vector<std::string> command_line;
};

// A heap as the comparison puts it in place.
struct HeapLibrary {
  std::string name;
  std::string library;  // the library preloaded, or empty for the C library's own heap
  std::vector<std::string> settings = {};
  std::string variant_of = {};
  std::vector<std::string> saved_reports = {};  // not run here: nothing of this machine applies
};

// A workload's program as the runs start it: found on PATH already, as find_executable finds it.
struct WorkloadCommand {
  std::string name;
  std::string program;
};

struct ContextRequest {
  std::vector<HeapLibrary> heaps;
  std::string program;  // heapsweep, or "" where none runs
  std::uint64_t seed = 0;
  std::vector<std::string> command_line;
  std::vector<WorkloadCommand> workload_commands = {};
};

// The C library's heap as the program's runs found it: where the proof says their malloc came
// from another C library than the companion's own (a 32-bit program beside a 64-bit companion),
// that library and its package are the heap's. Preloaded heaps stay as they are.
void name_the_programs_c_library(MachineContext& context);

// Reads the machine's context now. It asks dpkg-query about each heap's library, which takes
// about a tenth of a second per heap (two for the C library on a merged /usr).
MachineContext gather_machine_context(const ContextRequest& request);

#endif
