#include "compare/probe/heap_proof.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "compare/analysis/verdict_line.h"
#include "compare/heap_library.h"
#include "compare/probe/cycle_readings.h"
#include "compare/probe/needed_libraries.h"
#include "compare/probe/probe_answer.h"
#include "compare/run/companion_file.h"
#include "compare/run/scratch_folder.h"

namespace {

// The probe of a class, in the build tree beside this command, else where it is installed:
// PREFIX/lib/TRIPLET/heapsweep beside PREFIX/bin.
std::string find_probe(int bits) {
  return companion_file("heapsweep-probe-" + std::to_string(bits) + ".so");
}

std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path run_folder(const HeapProof& proof) {
  return proof.folder / ("run-" + std::to_string(proof.runs));
}

// Faults of the run that no process which answered took: those after each process's last word
// (a shell's own work after its last image loaded, a C library's exit). A process that never
// loaded the probe and ran even a short sweep takes more: heapsweep under an address-space
// limit of 10 MB (prlimit --as=10000000) took about 1,200.
constexpr long long UNANSWERED_FAULTS = 512;

struct Image {
  ProbeAnswer answer;
  bool leader = false;
};

// Every image of the run that answered: the leader's, then its children's.
std::vector<Image> images_of(const std::filesystem::path& folder) {
  std::vector<Image> images;
  for (const ProbeAnswer& answer : parse_probe_images(contents_of(folder / "leader"))) {
    images.push_back({answer, true});
  }
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    if (entry.path().filename().string().rfind("child-", 0) == 0) {
      for (const ProbeAnswer& answer : parse_probe_images(contents_of(entry.path()))) {
        images.push_back({answer, false});
      }
    }
  }
  return images;
}

// The faults the processes that answered took: each by its last word (its exit, or the load
// of its last image when that ended without exit(), as a shell does), and those of the children
// that tried the heap's blocks.
long long answered_faults(const std::filesystem::path& folder) {
  long long faults = 0;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::string name = entry.path().filename().string();
    if (name != "leader" && name.rfind("child-", 0) != 0) {
      continue;
    }
    const std::vector<ProbeAnswer> images = parse_probe_images(contents_of(entry.path()));
    if (images.empty()) {
      continue;
    }
    const ProbeAnswer& last = images.back();
    faults += last.ended_with_probe && last.own_faults >= 0 ? last.own_faults : last.faults_at_load;
    for (const ProbeAnswer& image : images) {
      faults += image.trial_faults;
    }
  }
  return faults;
}

// Causes the probe gives for readings it could not keep although the program reads the clock.
bool could_not_keep(const std::string& missing) {
  return missing.rfind("cannot-make-file", 0) == 0 || missing.rfind("cannot-size-file", 0) == 0 ||
         missing.rfind("cannot-map-file", 0) == 0 || missing == "no-free-file-name";
}

std::string sizes_text(const std::vector<std::uint64_t>& sizes) {
  std::string text;
  for (const std::uint64_t size : sizes) {
    text += (text.empty() ? "" : ", ") + size_name(size);
  }
  return text;
}

// The blocks a run whose proof held tried: every power of two up to its largest, or short of
// the one the heap refused.
void note_blocks_tried(HeapProof& proof, const Heap& heap, const ProbeAnswer& answer) {
  if (answer.serves == "tried-before" || answer.largest_tried == 0) {
    return;
  }
  const std::uint64_t tried = answer.refused != 0 ? answer.refused / 2 : answer.largest_tried;
  std::uint64_t& known = proof.blocks_tried[heap.name];
  known = std::max(known, tried);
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
  const ScratchFolder folder = make_scratch_folder("heapsweep-compare-probe");
  if (folder.path.empty()) {
    proof.error = "cannot make a private folder for the probe's answers " + folder.error;
    return proof;
  }
  proof.folder = folder.path;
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

std::vector<std::string> proof_settings(HeapProof& proof, const Heap& heap,
                                        std::uint64_t largest_block) {
  ++proof.runs;
  std::error_code ignored;
  std::filesystem::remove_all(run_folder(proof), ignored);
  proof.run_folder_error.clear();
  if (mkdir(run_folder(proof).c_str(), 0700) != 0) {
    proof.run_folder_error = "cannot make " + run_folder(proof).string() +
                             " for the probe's answer: " + std::strerror(errno);
  }
  const auto tried = proof.blocks_tried.find(heap.name);
  proof.current_run_tries_no_blocks =
      tried != proof.blocks_tried.end() && tried->second >= largest_block;
  std::vector<std::string> settings = heap.settings;
  settings.push_back("HEAPSWEEP_PROBE_DIR=" + run_folder(proof).string());
  settings.push_back("HEAPSWEEP_PROBE_LARGEST=" + std::to_string(largest_block));
  // Always given, so that one the companion inherited never takes a trial away.
  settings.push_back(std::string("HEAPSWEEP_PROBE_TRY_BLOCKS=") +
                     (proof.current_run_tries_no_blocks ? "0" : "1"));
  return settings;
}

RunProof check_heap_proof(HeapProof& proof, const Heap& heap, const RunOutcome& outcome,
                          const ParsedReport& report, bool ended_well) {
  RunProof result;
  if (!proof.run_folder_error.empty()) {
    result.problem = proof.run_folder_error;
    return result;
  }
  const std::filesystem::path folder = run_folder(proof);
  const std::vector<Image> images = images_of(folder);
  const long long faults = answered_faults(folder);
  // The image whose clock readings are the report's, if one is.
  const Image* timed = nullptr;
  std::string mismatch;
  bool some_could_not_keep = false;
  for (const Image& image : images) {
    some_could_not_keep = some_could_not_keep || could_not_keep(image.answer.readings_missing);
    if (image.answer.readings.empty()) {
      continue;
    }
    const std::optional<Readings> readings = read_readings(folder / image.answer.readings);
    if (!readings) {
      mismatch = mismatch.empty() ? "a readings file the probe did not write" : mismatch;
      continue;
    }
    ReadingsMatch match = match_readings(*readings, report, ended_well);
    if (match.mismatch.empty()) {
      timed = &image;
      result.cycle_nanoseconds = std::move(match.cycle_nanoseconds);
      if (!match.unusable_sizes.empty()) {
        result.note = "the wall clock went backwards or jumped during the cycles of " +
                      sizes_text(match.unusable_sizes) + ": their readings are left out";
      }
      break;
    }
    if (!readings->kept.empty() && mismatch.empty()) {
      mismatch = match.mismatch;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const std::string unproven = ", so nothing shows that " + heap.name + " served the run";
  const auto is_library = [&](const ProbeAnswer& answer) {
    std::error_code failed;
    return !heap.library.empty() && answer.answered &&
           std::filesystem::equivalent(answer.object, heap.library, failed) && !failed;
  };
  const ExpectedHeap expected{heap.name, heap.library, proof.sanitized, proof.static_program,
                              proof.current_run_tries_no_blocks};
  if (timed != nullptr) {
    // The process that timed the report's lines loaded the probe: it speaks for itself.
    ProbeAnswer answer = timed->answer;
    answer.ended_with_probe = true;
    result.problem = proof_problem(answer, expected, answer.name, is_library(answer));
    if (result.problem.empty()) {
      proof.objects.emplace(heap.name, answer.object);
      note_blocks_tried(proof, heap, answer);
    } else {
      result.cycle_nanoseconds.clear();
    }
    return result;
  }
  if (!ended_well && report.lines.empty()) {
    return result;  // a failed run with no line: no figure rests on it
  }
  ProbeAnswer leader;
  for (const Image& image : images) {
    if (image.leader) {
      leader = image.answer;
    }
  }
  result.problem = proof_problem(leader, expected, outcome.final_name, is_library(leader));
  if (!result.problem.empty()) {
    return result;
  }
  if (!mismatch.empty()) {
    result.problem =
        "the report's lines are not the ones the process that loaded the probe "
        "timed (" +
        mismatch +
        "): heapsweep ran without the heap preloaded (the process that wrote the report is "
        "not one the heap and the probe were loaded into)" +
        unproven;
    return result;
  }
  // No image kept readings: its program reads no clock through the loader (a program that
  // prints a report it did not time), or the probe could not keep them. Then every process of
  // the run must have answered.
  const long long taken = outcome.usage.minor_faults + outcome.usage.major_faults;
  if (taken > faults + UNANSWERED_FAULTS) {
    result.problem =
        "processes of the run that had not loaded the probe took " +
        std::to_string(taken - faults) +
        " page faults, and no process that had kept the clock readings behind the "
        "report: "
        "heapsweep ran without the heap preloaded (the process that wrote the report is "
        "not one the heap and the probe were loaded into)" +
        unproven;
    return result;
  }
  proof.objects.emplace(heap.name, leader.object);
  note_blocks_tried(proof, heap, leader);
  result.note = some_could_not_keep
                    ? "the probe could not keep the program's clock readings (" +
                          leader.readings_missing + "): the run is judged on its ticks"
                    : "";
  return result;
}

std::optional<Readings> read_readings(const std::filesystem::path& file) {
  // Only a regular file is read: a run's process could leave a pipe of that name, whose
  // reading would never end.
  std::error_code failed;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, failed)) ||
      std::filesystem::file_size(file, failed) != READINGS_FILE_BYTES || failed) {
    return std::nullopt;
  }
  const std::string bytes = contents_of(file);
  ReadingsHeader header{};
  if (bytes.size() != READINGS_FILE_BYTES) {
    return std::nullopt;
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.magic != READINGS_MAGIC || header.count > READINGS_CAPACITY) {
    return std::nullopt;
  }
  Readings readings;
  readings.kept.resize(header.count);
  if (header.count > 0) {  // an empty vector's data() may be null, which memcpy must not get
    std::memcpy(readings.kept.data(), bytes.data() + sizeof header,
                header.count * sizeof(ClockReading));
  }
  readings.lost = header.lost;
  return readings;
}

void record_malloc_objects(std::vector<HeapContext>& heaps,
                           const std::map<std::string, std::string>& objects) {
  for (HeapContext& heap : heaps) {
    if (const auto found = objects.find(heap.name); found != objects.end()) {
      heap.malloc_from = found->second;
    }
  }
}
