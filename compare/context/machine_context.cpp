/*
 * Gathers a description of the machine, its heaps and the programs run, leaving a field empty when
 * its reading fails. gather_machine_context fills a MachineContext from system files, system calls
 * and dpkg-query, passing each heap and program through a describe function.
 * name_the_programs_c_library is a later correction: it acts on a heap only once malloc_from is
 * set, which gathering leaves empty.
 */
#include "compare/context/machine_context.h"

#include <chrono>
#include <filesystem>

#include "compare/context/system_reads.h"
#include "compare/context/system_text.h"

namespace {

constexpr const char* TRANSPARENT_HUGEPAGE = "/sys/kernel/mm/transparent_hugepage/";

std::optional<std::string> transparent_hugepage_mode(const std::string& setting) {
  // The kernel lists every mode and brackets the active one: "always [madvise] never" means
  // madvise.
  const std::optional<std::string> text = read_text_file(TRANSPARENT_HUGEPAGE + setting);
  return text ? selected_mode(*text) : std::nullopt;
}

// The package that owns `library` and its version, under whichever path dpkg knows it by.
void find_package(HeapContext& heap) {
  // Needs heap.library to be set. The first path with an owner ends the search, even if its
  // version then cannot be read.
  for (const std::string& path : dpkg_path_candidates(*heap.library)) {
    const std::optional<std::string> search = command_output({"dpkg-query", "-S", path});
    heap.package = search ? owning_package(*search, path) : std::nullopt;
    if (heap.package) {
      const std::optional<std::string> version =
          command_output({"dpkg-query", "-W", "-f=${Version}", *heap.package});
      heap.package_version = version ? package_version(*version) : std::nullopt;
      return;
    }
  }
}

HeapContext describe_heap(const HeapLibrary& heap, const std::optional<std::string>& c_library) {
  // Filled by position, so the order must match HeapContext's fields; malloc_from keeps its empty
  // default.
  HeapContext context{heap.name,    !heap.library.empty(), std::nullopt,    std::nullopt,
                      std::nullopt, heap.settings,         heap.variant_of, heap.saved_reports};
  if (!heap.saved_reports.empty()) {
    return context;  // its library, its package and its machine are not known here
  }
  // A preloaded library that does not resolve stays empty rather than falling back to the C
  // library.
  context.library = context.preloaded ? resolved_path(heap.library) : c_library;
  if (context.library) {
    find_package(context);
  }
  return context;
}

ProgramContext describe_program(const std::string& program) {
  ProgramContext context;
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(program, failed);
  // Resolving fails for a path that does not exist; the absolute form is then used, and the name
  // as given if that fails too.
  context.path = resolved_path(program).value_or(failed ? program : absolute.string());
  if (const std::optional<FileDigest> digest = digest_file(context.path)) {
    context.size_bytes = digest->size_bytes;
    context.sha256 = digest->sha256;
  }
  return context;
}

}  // namespace

void name_the_programs_c_library(MachineContext& context) {
  for (HeapContext& heap : context.heaps) {
    if (heap.preloaded || !heap.malloc_from || !heap.saved_reports.empty()) {
      continue;
    }
    const std::optional<std::string> found = resolved_path(*heap.malloc_from);
    // Both paths are resolved, so equal strings mean the library already described; an empty
    // heap.library differs and is replaced.
    if (!found || found == heap.library) {
      continue;
    }
    heap.library = found;
    // find_package leaves package_version untouched when it finds no owner, so the former
    // library's version would otherwise remain.
    heap.package = std::nullopt;
    heap.package_version = std::nullopt;
    find_package(heap);
  }
}

MachineContext gather_machine_context(const ContextRequest& request) {
  MachineContext context;
  context.compared_at =
      iso8601_utc(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  if (const std::optional<UnameReading> names = read_uname()) {
    if (!names->hostname.empty()) {
      context.hostname = names->hostname;
    }
    context.kernel = names->kernel;
  }
  const std::optional<std::string> cpuinfo = read_text_file("/proc/cpuinfo");
  context.cpu_model = cpuinfo ? cpu_model_from_cpuinfo(*cpuinfo) : std::nullopt;
  context.logical_cores = online_logical_cores();
  const std::optional<std::string> meminfo = read_text_file("/proc/meminfo");
  context.memory_bytes = meminfo ? memory_bytes_from_meminfo(*meminfo) : std::nullopt;
  context.c_library_version = c_library_version();
  context.transparent_hugepage_enabled = transparent_hugepage_mode("enabled");
  context.transparent_hugepage_defrag = transparent_hugepage_mode("defrag");

  // Looked up once, since every heap that is not preloaded shares it.
  const std::optional<std::string> c_library = loaded_c_library();
  for (const HeapLibrary& heap : request.heaps) {
    context.heaps.push_back(describe_heap(heap, c_library));
  }
  context.program = describe_program(request.program);
  for (const WorkloadCommand& command : request.workload_commands) {
    context.workload_programs.push_back({command.name, describe_program(command.program)});
  }
  context.seed = request.seed;
  context.command_line = request.command_line;
  return context;
}
