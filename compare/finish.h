// How a comparison leaves its results, whole or cut short, and the exit status that says which.
#ifndef HEAPSWEEP_COMPARE_FINISH_H
#define HEAPSWEEP_COMPARE_FINISH_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/context/machine_context.h"
#include "compare/heaps.h"
#include "compare/options.h"

// Writes the results and says how the comparison ended. Returns 128 + N when signal N cut it
// short (during the runs, or while the charts were drawn: INCOMPLETE and every file say so),
// 1 when a run or a write failed, else 0.
int finish_comparison(const Comparison& comparison, const std::vector<Heap>& heaps,
                      const std::string& baseline, MachineContext context,
                      const CompareOptions& options, const std::filesystem::path& out_dir);

// The gnuplot to draw with, or "" when none is installed (the charts are then left out with
// a note).
std::string installed_gnuplot();

#endif
