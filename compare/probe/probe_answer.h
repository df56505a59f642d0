// What the probe preloaded into a run said, and whether it proves that the run's heap served
// the program: pure functions of its answer, apart from the loader and the files.
#ifndef HEAPSWEEP_COMPARE_PROBE_PROBE_ANSWER_H
#define HEAPSWEEP_COMPARE_PROBE_PROBE_ANSWER_H

#include <string>

// One image's lines: "load HOW SERVES OBJECT", "name COMM", and "exit" if it ended by exit().
struct ProbeAnswer {
  bool answered = false;          // some image of the run's process loaded the probe
  bool ended_with_probe = false;  // and the image that ended it by exit() had loaded it
  std::string how;     // "bound", "looked-up" (a lazy slot) or "own" (no slot: it calls no malloc
                       // through the loader)
  std::string serves;  // "keeps", "hands-to-c-library", "gives-nothing" or "none"
  std::string object;  // the object the program's malloc resolved to, as the loader named it
  std::string name;    // the kernel's name (comm) of the image that answered
  long own_peak_kib = 0;  // the peak resident KiB of the process at its exit
};

// The answer in the text of the file of the run's process: the last "load" line counts, and
// whether an "exit" line follows it.
ProbeAnswer parse_probe_answer(const std::string& text);

// What a run's heap must show.
struct ExpectedHeap {
  std::string name;
  std::string library;             // preloaded, or "" for the C library's own heap
  bool sanitized_program = false;  // the program carries AddressSanitizer, whose heap serves
  bool static_program = false;     // the ELF file that runs names no library it needs
};

// Why `answer` does not prove that `heap` served the run, or "". The image that answered must
// be the one the process ended in: it said "exit", or its name is `final_name`, the name the
// process ended with. `is_library` tells whether the answer's object is the heap's library.
std::string proof_problem(const ProbeAnswer& answer, const ExpectedHeap& heap,
                          const std::string& final_name, bool is_library);

// Whether `object` (a path as the loader named it) is the C library, or the sanitizer's
// runtime, whose heap a sanitized program's "glibc" runs measure.
bool is_c_library(const std::string& object);
bool is_sanitizer_runtime(const std::string& object);

#endif
