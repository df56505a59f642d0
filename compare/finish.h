// How a comparison, or a rebuild from an earlier folder, leaves its results.
#ifndef HEAPSWEEP_COMPARE_FINISH_H
#define HEAPSWEEP_COMPARE_FINISH_H

#include <filesystem>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/context/machine_context.h"
#include "compare/heaps.h"
#include "compare/options.h"

// Writes the results; returns the exit status they leave.
int export_results(const Comparison& comparison, const std::vector<Heap>& heaps,
                   const std::string& baseline, MachineContext context,
                   const CompareOptions& options, const std::filesystem::path& out_dir);

// Marks the folder's results as those of a comparison cut short, and says so; returns the
// exit status of the signal.
int end_interrupted(const Comparison& comparison, const std::filesystem::path& out_dir);

#endif
