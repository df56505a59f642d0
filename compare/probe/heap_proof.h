// Every measured run proves which heap served it: the probe library is preloaded after the
// heap, and its answer, left in a private folder named in the run's environment, must name
// the heap's library (the C library for glibc) as the object that serves the program's malloc.
#ifndef HEAPSWEEP_COMPARE_PROBE_HEAP_PROOF_H
#define HEAPSWEEP_COMPARE_PROBE_HEAP_PROOF_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare/context/machine_context.h"
#include "compare/heaps.h"
#include "compare/probe/cycle_readings.h"
#include "compare/read/report_parser.h"
#include "compare/run/runner.h"

struct HeapProof {
  std::string error;              // why no run can be proven, or ""
  std::string probe;              // the probe of the program's ELF class
  std::string sanitizer_runtime;  // preloaded first into a sanitized program, as it demands
  bool sanitized = false;
  bool static_program =
      false;  // the ELF file that runs (the interpreter of a script) needs no library
  std::filesystem::path folder;  // private to this comparison, removed by end_heap_proof
  std::string run_folder_error;  // why the current run's folder could not be made, or ""
  int runs = 0;
  // Each heap's largest block that a run whose proof held tried (the blocks line), and whether
  // the run being made was asked to try none.
  std::map<std::string, std::uint64_t> blocks_tried;
  bool current_run_tries_no_blocks = false;
  std::map<std::string, std::string> objects;  // heap -> what its runs' malloc resolved to
};

// Finds the probe of `program`'s class (its interpreter's, for a script) beside this command
// (the build tree) or in ../lib/TRIPLET/heapsweep (installed), and makes the private folder.
HeapProof start_heap_proof(const std::string& program);

void end_heap_proof(HeapProof& proof);

// LD_PRELOAD's entries for a run of `heap`: its library, then the probe.
std::vector<std::string> proof_preload(const HeapProof& proof, const Heap& heap);

// The heap's settings, the folder of the run's answer, made empty for it, and the largest block
// the run measures: the probe ends the sweep after it (capped_sweep.h), and tries the heap's
// blocks up to it in a child process, unless an earlier run of the heap whose proof held tried
// them all already. The trial shows whether the heap's malloc hands blocks to the C library's
// heap: that is the heap library's own code under its own settings, which every run of the heap
// shares, and each run still proves that its malloc is that library's.
std::vector<std::string> proof_settings(HeapProof& proof, const Heap& heap,
                                        std::uint64_t largest_block);

// What the run just made proves.
struct RunProof {
  std::string problem;  // why it does not prove that the heap served it, or ""
  // The program's own cycle times, one per report line (see RunRecord); empty where the run
  // kept no readings.
  std::vector<std::optional<double>> cycle_nanoseconds;
  std::string note;  // what to say of the run's readings, or ""
};

// Reads the answers of the run just made and removes its folder; notes the object for the
// context. The report's lines must be the ones a process that loaded the heap and the probe
// timed: its clock readings give each line's ticks. `ended_well`: the run ended by itself with
// status 0, so its readings are all there.
RunProof check_heap_proof(HeapProof& proof, const Heap& heap, const RunOutcome& outcome,
                          const ParsedReport& report, bool ended_well);

// The readings a probed image kept in `file`, or nothing when it is not a file the probe wrote.
std::optional<Readings> read_readings(const std::filesystem::path& file);

// The object each heap's malloc resolved to, into the context's heaps.
void record_malloc_objects(std::vector<HeapContext>& heaps,
                           const std::map<std::string, std::string>& objects);

#endif
