#include "compare/probe/heap_proof.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "compare/heap_library.h"
#include "compare/probe/needed_libraries.h"
#include "compare/probe/probe_answer.h"

namespace {

// The probe of a class, in the build tree beside this command, else where it is installed:
// PREFIX/lib/TRIPLET/heapsweep beside PREFIX/bin.
std::string find_probe(int bits) {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  const std::string name = "heapsweep-probe-" + std::to_string(bits) + ".so";
  if (failed) {
    return "";
  }
  for (const std::filesystem::path& place :
       {self.parent_path() / name, self.parent_path().parent_path() / "lib" /
                                       HEAPSWEEP_LIBRARY_ARCHITECTURE / "heapsweep" / name}) {
    if (std::filesystem::is_regular_file(place, failed)) {
      return place.string();
    }
  }
  return "";
}

std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path run_folder(const HeapProof& proof) {
  return proof.folder / ("run-" + std::to_string(proof.runs));
}

// More than a wrapper or the C library's start-up takes, less than the sweep's largest blocks:
// a run's peak beyond the largest of the images that answered by this much was some other
// process's.
constexpr long UNANSWERED_PEAK_MARGIN_KIB = 64L * 1024;

// The largest peak memory of an image of the run that loaded the probe and ended through
// exit: the leader's, or that of a child with the same heap's answer.
long largest_answered_kib(const std::filesystem::path& folder, const ProbeAnswer& leader) {
  long largest = leader.ended_with_probe ? leader.own_peak_kib : 0;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    if (entry.path().filename().string().rfind("child-", 0) != 0) {
      continue;
    }
    const ProbeAnswer child = parse_probe_answer(contents_of(entry.path()));
    if (child.ended_with_probe && child.object == leader.object && child.serves == leader.serves) {
      largest = std::max(largest, child.own_peak_kib);
    }
  }
  return largest;
}

}  // namespace

HeapProof start_heap_proof(const std::string& program) {
  HeapProof proof;
  ElfReading reading = read_elf(program);
  proof.sanitized = reading.facts && has_address_sanitizer(*reading.facts);
  if (proof.sanitized) {
    proof.sanitizer_runtime = sanitizer_runtime_of(program);
  }
  std::string runs = program;  // the ELF file the loader starts
  if (!reading.facts) {
    runs = script_interpreter(program);
    reading = read_elf(runs);
  }
  proof.static_program = reading.facts && needed_libraries(runs).empty();
  if (!reading.facts) {
    proof.error = "cannot tell the ELF class of " + program + " or of its interpreter";
    return proof;
  }
  proof.probe = find_probe(reading.facts->bits);
  if (proof.probe.empty()) {
    proof.error = "no heapsweep-probe-" + std::to_string(reading.facts->bits) +
                  ".so beside heapsweep-compare or in its ../lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE
                  "/heapsweep, which every run "
                  "preloads to prove which heap served it (build or install it)";
    return proof;
  }
  if (proof.probe.find_first_of(" :\t\n") != std::string::npos) {
    proof.error = proof.probe + " has a space or ':' in its path, which LD_PRELOAD cannot carry";
    return proof;
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "heapsweep-compare-probe-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    proof.error = "cannot make a private folder for the probe's answers in " +
                  std::filesystem::temp_directory_path().string();
    return proof;
  }
  proof.folder = pattern;
  return proof;
}

void end_heap_proof(HeapProof& proof) {
  if (!proof.folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(proof.folder, ignored);
  }
}

std::vector<std::string> proof_preload(const HeapProof& proof, const Heap& heap) {
  std::vector<std::string> preload;
  if (!proof.sanitizer_runtime.empty()) {
    preload.push_back(proof.sanitizer_runtime);
  }
  if (!heap.library.empty()) {
    preload.push_back(heap.library);
  }
  preload.push_back(proof.probe);
  return preload;
}

std::vector<std::string> proof_settings(HeapProof& proof, const Heap& heap) {
  ++proof.runs;
  std::error_code ignored;
  std::filesystem::remove_all(run_folder(proof), ignored);
  proof.run_folder_error.clear();
  if (mkdir(run_folder(proof).c_str(), 0700) != 0) {
    proof.run_folder_error = "cannot make " + run_folder(proof).string() +
                             " for the probe's answer: " + std::strerror(errno);
  }
  std::vector<std::string> settings = heap.settings;
  settings.push_back("HEAPSWEEP_PROBE_DIR=" + run_folder(proof).string());
  return settings;
}

std::string check_heap_proof(HeapProof& proof, const Heap& heap, const RunOutcome& outcome) {
  if (!proof.run_folder_error.empty()) {
    return proof.run_folder_error;
  }
  const ProbeAnswer answer = parse_probe_answer(contents_of(run_folder(proof) / "leader"));
  const long largest_answered = largest_answered_kib(run_folder(proof), answer);
  std::error_code ignored;
  std::filesystem::remove_all(run_folder(proof), ignored);
  std::error_code failed;
  const bool is_library = !heap.library.empty() && answer.answered &&
                          std::filesystem::equivalent(answer.object, heap.library, failed);
  std::string problem =
      proof_problem(answer, {heap.name, heap.library, proof.sanitized, proof.static_program},
                    outcome.final_name, is_library && !failed);
  if (problem.empty() &&
      outcome.usage.peak_resident_kib > largest_answered + UNANSWERED_PEAK_MARGIN_KIB) {
    problem =
        "a process of the run that had not loaded the probe took more memory than any that "
        "had (" +
        std::to_string(outcome.usage.peak_resident_kib) + " KiB against " +
        std::to_string(largest_answered) +
        "): heapsweep ran without the heap preloaded (a wrapper that starts it as its child "
        "without LD_PRELOAD), so nothing shows that " +
        heap.name + " served the run";
  }
  if (problem.empty()) {
    proof.objects.emplace(heap.name, answer.object);
  }
  return problem;
}

void record_malloc_objects(std::vector<HeapContext>& heaps,
                           const std::map<std::string, std::string>& objects) {
  for (HeapContext& heap : heaps) {
    if (const auto found = objects.find(heap.name); found != objects.end()) {
      heap.malloc_from = found->second;
    }
  }
}
