// Every measured run proves which heap served it: the probe library is preloaded after the
// heap, and its answer, left in a private folder named in the run's environment, must name
// the heap's library (the C library for glibc) as the object that serves the program's malloc.
#ifndef HEAPSWEEP_COMPARE_PROBE_HEAP_PROOF_H
#define HEAPSWEEP_COMPARE_PROBE_HEAP_PROOF_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compare/context/machine_context.h"
#include "compare/heaps.h"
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
  std::map<std::string, std::string> objects;  // heap -> what its runs' malloc resolved to
};

// Finds the probe of `program`'s class (its interpreter's, for a script) beside this command
// (the build tree) or in ../lib/TRIPLET/heapsweep (installed), and makes the private folder.
HeapProof start_heap_proof(const std::string& program);

void end_heap_proof(HeapProof& proof);

// LD_PRELOAD's entries for a run of `heap`: its library, then the probe.
std::vector<std::string> proof_preload(const HeapProof& proof, const Heap& heap);

// The heap's settings and the folder of the run's answer, made empty for it.
std::vector<std::string> proof_settings(HeapProof& proof, const Heap& heap);

// Why the run just made does not prove that `heap` served it, or "". Reads the answer and
// removes the run's folder; notes the object for the context.
std::string check_heap_proof(HeapProof& proof, const Heap& heap, const RunOutcome& outcome);

// The object each heap's malloc resolved to, into the context's heaps.
void record_malloc_objects(std::vector<HeapContext>& heaps,
                           const std::map<std::string, std::string>& objects);

#endif
