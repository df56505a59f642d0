// A command the heaps are compared on in place of heapsweep's sweep: the user's own program.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_WORKLOAD_H
#define HEAPSWEEP_COMPARE_WORKLOAD_WORKLOAD_H

#include <string>
#include <vector>

struct Workload {
  // What the tables and files call it: --workload NAME, or the program's own name.
  std::string name;
  // The program and its arguments as the user gave them, run without a shell; argv[0] is looked
  // up on PATH as a shell would.
  std::vector<std::string> argv;
};

#endif
