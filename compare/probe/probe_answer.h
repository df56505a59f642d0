// What the probe preloaded into a run said, and whether it proves that the run's heap served
// the program: pure functions of its answer, apart from the loader and the files.
#ifndef HEAPSWEEP_COMPARE_PROBE_PROBE_ANSWER_H
#define HEAPSWEEP_COMPARE_PROBE_PROBE_ANSWER_H

#include <string>
#include <vector>

// One image's lines: "load HOW SERVES OBJECT", "blocks LARGEST HANDED-OVER REFUSED",
// "readings FILE" or "readings none CAUSE", "name COMM", and "exit" if it ended by exit().
struct ProbeAnswer {
  bool answered = false;          // some image of the run's process loaded the probe
  bool ended_with_probe = false;  // and the image that ended it by exit() had loaded it
  std::string how;  // "bound", "looked-up" (a lazy slot) or "own" (no slot: it calls no malloc
                    // through the loader)
  // "keeps", "hands-to-c-library", "gives-nothing", "untried" (no child could try the blocks),
  // "tried-before" (the companion asked for no trial: an earlier run of the heap made it) or
  // "none"
  std::string serves;
  std::string object;         // the object the program's malloc resolved to, as the loader named it
  std::string name;           // the kernel's name (comm) of the image that answered
  long own_peak_kib = 0;      // the peak resident KiB of the process at its exit
  long long own_faults = -1;  // the page faults of the process at its exit; -1: not said
  long long faults_at_load = 0;  // the page faults of the process when this image loaded
  // The blocks tried, every power of two up to the largest of the run: the first (largest) one
  // found handed to the C library's heap, and one the heap refused (smaller ones untried); 0
  // for none.
  unsigned long long largest_tried = 0;
  unsigned long long handed_over = 0;
  unsigned long long refused = 0;
  long long trial_faults = 0;  // the page faults of the child process that tried them
  // The blocks tried once a capped run's sweep was past its largest, in the run's own process
  // ("swept-blocks LARGEST HANDED-OVER"): the first handed to the C library's heap, 0 for none.
  unsigned long long handed_over_after_sweep = 0;
  std::string readings;          // the file of the program's clock readings in the run's folder
  std::string readings_missing;  // or why there is none
};

// Every image that loaded the probe, in the order they answered.
std::vector<ProbeAnswer> parse_probe_images(const std::string& text);

// The answer in the text of the file of the run's process: the last "load" line counts, and
// whether an "exit" line follows it.
ProbeAnswer parse_probe_answer(const std::string& text);

// What a run's heap must show.
struct ExpectedHeap {
  std::string name;
  std::string library;             // preloaded, or "" for the C library's own heap
  bool sanitized_program = false;  // the program carries AddressSanitizer, whose heap serves
  bool static_program = false;     // the ELF file that runs names no library it needs
  // An earlier run of the heap, whose proof held, tried every block this run measures, so this
  // run was asked to try none.
  bool blocks_tried_before = false;
};

// Why `answer` does not prove that `heap` served the run, or "". The image that answered must
// be the one the process ended in: it said "exit", or its name is `final_name`, the name the
// process ended with (an answer whose clock readings are the report's has proven that itself).
// `is_library` tells whether the answer's object is the heap's library.
std::string proof_problem(const ProbeAnswer& answer, const ExpectedHeap& heap,
                          const std::string& final_name, bool is_library);

// Whether `object` (a path as the loader named it) is the C library, or the sanitizer's
// runtime, whose heap a sanitized program's "glibc" runs measure.
bool is_c_library(const std::string& object);
bool is_sanitizer_runtime(const std::string& object);

#endif
