// A heap's own messages, relayed once. A heap that writes the same lines to standard error in
// every run (tcmalloc's refusal under an address-space limit) would otherwise fill the terminal
// with one message per run; the runs that said the same are counted and named once at the end.
#ifndef HEAPSWEEP_COMPARE_OUTPUT_REPEATED_ERRORS_H
#define HEAPSWEEP_COMPARE_OUTPUT_REPEATED_ERRORS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

class RepeatedErrors {
 public:
  // Whether the standard error `errors` of the heap's run `number` is new for that heap, and
  // so to be relayed; if it is not, the run is counted against the first that said it.
  bool first_time(const std::string& heap, int number, bool warmup, const std::string& errors);

  // One line per message repeated: "tcmalloc runs 2 to 330 said the same as tcmalloc run 1",
  // in the order the messages were first seen.
  [[nodiscard]] std::vector<std::string> said_the_same() const;

 private:
  struct Repeats {
    std::string first;  // "tcmalloc run 1"
    std::string heap;
    std::vector<int> runs;
    std::vector<int> warmups;
  };
  std::map<std::pair<std::string, std::string>, std::size_t> seen_;  // (heap, errors) -> index
  std::vector<Repeats> repeats_;
};

// "2 to 330", "2, 4 and 6 to 9": ascending run numbers as their runs of consecutive numbers.
std::string run_numbers_text(std::vector<int> numbers);

#endif
