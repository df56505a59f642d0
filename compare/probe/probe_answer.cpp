/*
 * Turns the probe's text into one record per image, then judges whether such a record proves which
 * heap served the run. A "load" line opens a record, and each later line fills in the newest one,
 * so the order of lines carries meaning. The verdict is a chain of checks in which the first that
 * fails supplies the message, and an empty string means that none did.
 */
#include "compare/probe/probe_answer.h"

#include <filesystem>
#include <sstream>

std::vector<ProbeAnswer> parse_probe_images(const std::string& text) {
  std::vector<ProbeAnswer> images;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Both numbers are optional: "exit 5120 340" gives a peak of 5120 and 340 faults, while "exit
    // 5120" leaves the faults at -1, so that a missing count differs from a count of zero.
    if (line == "exit" || line.rfind("exit ", 0) == 0) {
      if (!images.empty()) {
        images.back().ended_with_probe = true;
        std::istringstream peaks(line.substr(4));
        peaks >> images.back().own_peak_kib;
        if (!(peaks >> images.back().own_faults)) {
          images.back().own_faults = -1;
        }
      }
      continue;
    }
    if (line.rfind("name ", 0) == 0) {
      // Lines that come before the first "load" line have no image to belong to and are dropped.
      if (!images.empty()) {
        images.back().name = line.substr(5);
      }
      continue;
    }
    if (line.rfind("faults ", 0) == 0) {
      if (!images.empty()) {
        std::istringstream(line.substr(7)) >> images.back().faults_at_load;
      }
      continue;
    }
    if (line.rfind("blocks ", 0) == 0) {
      if (!images.empty()) {
        std::istringstream numbers(line.substr(7));
        ProbeAnswer& image = images.back();
        // Fields missing at the end of the line keep their default of 0.
        numbers >> image.largest_tried >> image.handed_over >> image.refused >> image.trial_faults;
      }
      continue;
    }
    if (line.rfind("swept-blocks ", 0) == 0) {
      if (!images.empty()) {
        unsigned long long largest = 0;
        // The first number is read only to reach the second.
        std::istringstream(line.substr(13)) >> largest >> images.back().handed_over_after_sweep;
      }
      continue;
    }
    if (line.rfind("readings ", 0) == 0) {
      if (!images.empty()) {
        const std::string value = line.substr(9);
        if (value.rfind("none ", 0) == 0) {
          images.back().readings_missing = value.substr(5);
        } else if (value.rfind("readings-", 0) == 0 && value.find('/') == std::string::npos) {
          images.back().readings = value;
        }
      }
      continue;
    }
    std::istringstream words(line);
    std::string word;
    ProbeAnswer loaded;
    // For "load bound keeps /opt/my heap.so", `how` is "bound", `serves` is "keeps" and the object
    // is "/opt/my heap.so".
    if (!(words >> word) || word != "load" || !(words >> loaded.how >> loaded.serves)) {
      continue;  // not the probe's: nothing it proves
    }
    words.get();  // the space before the object's path, which may hold spaces itself
    std::getline(words, loaded.object);
    // A "load" line without an object adds no image, so each listed image has `answered` set.
    loaded.answered = !loaded.object.empty();
    if (loaded.answered) {
      images.push_back(loaded);
    }
  }
  return images;
}

// Text without a usable "load" line gives a default record, whose `answered` is false;
// proof_problem rejects that before it looks at any other field.
ProbeAnswer parse_probe_answer(const std::string& text) {
  // A later image replaced the earlier ones.
  const std::vector<ProbeAnswer> images = parse_probe_images(text);
  return images.empty() ? ProbeAnswer{} : images.back();
}

// Compares the file name alone, whole, so the library's folder does not matter.
bool is_c_library(const std::string& object) {
  return std::filesystem::path(object).filename() == "libc.so.6";
}

// A prefix match, since the runtime's file name ends in a version number.
bool is_sanitizer_runtime(const std::string& object) {
  return std::filesystem::path(object).filename().string().rfind("libasan.so", 0) == 0;
}

// The order of the checks matters: whether an answer exists and comes from the final image is
// settled first, then which object serves malloc, and only then what the trials of its blocks
// showed.
std::string proof_problem(const ProbeAnswer& answer, const ExpectedHeap& heap,
                          const std::string& final_name, bool is_library) {
  const std::string unproven = ", so nothing shows that " + heap.name + " served the run";
  if (!answer.answered && heap.static_program) {
    return "no answer from the probe preloaded with the heap: the program is statically linked, "
           "so it loads no preloaded library" +
           unproven;
  }
  if (!answer.answered) {
    return "no answer from the probe preloaded with the heap: the program loaded no preloaded "
           "library (it is statically linked, or a wrapper dropped LD_PRELOAD before it "
           "started heapsweep)" +
           unproven;
  }
  // An "exit" line suffices by itself; without one, the image's name must equal the name the
  // process ended with.
  if (!answer.ended_with_probe && answer.name != final_name) {
    return "the run ended in " + final_name +
           ", which had not loaded the probe preloaded with the heap: " + answer.name +
           " started it without LD_PRELOAD (a wrapper that drops it)" + unproven;
  }
  if (answer.how == "own") {
    return "the program " + answer.object +
           " makes no call to malloc through the loader (it has a malloc linked into it, or "
           "calls none itself): no preloaded heap serves it" +
           unproven;
  }
  // An empty `library` stands for glibc. A sanitized program's malloc may then resolve to the
  // sanitizer's runtime instead of the C library.
  const bool glibc_served =
      heap.library.empty() && (is_c_library(answer.object) ||
                               (heap.sanitized_program && is_sanitizer_runtime(answer.object)));
  // `is_library` counts only when a library was named, so a glibc run cannot pass on it.
  if (!glibc_served && !(!heap.library.empty() && is_library)) {
    return "the program's malloc resolved to " + answer.object + ", not " +
           (heap.library.empty() ? std::string("the C library's libc.so.6") : heap.library) +
           unproven;
  }
  if (answer.serves == "gives-nothing") {
    return "the malloc of " + answer.object +
           " gave no block of 4000 bytes before the program started, so it cannot serve a run";
  }
  // A skipped trial is accepted only on the strength of an earlier one that covered this run's
  // blocks.
  if (answer.serves == "tried-before" && !heap.blocks_tried_before) {
    return "the probe tried no blocks of " + answer.object +
           ", though no earlier run of the heap had tried the blocks this one measures" + unproven;
  }
  if (answer.serves == "untried") {
    return "the probe could not try the blocks of " + answer.object +
           " in a child process (fork failed)" + unproven;
  }
  // Asked of preloaded heaps only, since for glibc the C library's heap is the one to be measured.
  if (!heap.library.empty() && answer.serves == "hands-to-c-library") {
    return "the malloc of " + heap.library +
           " hands its blocks to the C library's heap, so the run measured glibc, not " +
           heap.name +
           (answer.handed_over != 0
                ? " (a block of " + std::to_string(answer.handed_over) + " bytes went there)"
                : "");
  }
  // Independent of `serves`: an answer of "keeps" or "tried-before" still fails here if a block
  // tried after the sweep went to the C library's heap.
  if (!heap.library.empty() && answer.handed_over_after_sweep != 0) {
    return "the malloc of " + heap.library +
           " hands its blocks to the C library's heap, so the run measured glibc, not " +
           heap.name + " (a block of " + std::to_string(answer.handed_over_after_sweep) +
           " bytes went there, tried in the run's own process after its sweep)";
  }
  return "";
}
