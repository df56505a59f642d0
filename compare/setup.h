// What a comparison settles before its first run, and shares with a rebuild from an earlier
// folder: the program and whether the heaps fit it, the baseline, the context, the new folder.
#ifndef HEAPSWEEP_COMPARE_SETUP_H
#define HEAPSWEEP_COMPARE_SETUP_H

#include <string>
#include <vector>

#include "compare/context/machine_context.h"
#include "compare/export/out_folder.h"
#include "compare/heaps.h"
#include "compare/options.h"
#include "compare/read/saved_reports.h"

// The heapsweep installed or built beside this command.
std::string default_program();

// heapsweep-compare-YYYYMMDD-HHMMSS, in local time.
std::string default_out_name();

// Where the known heaps' libraries are looked for.
std::vector<std::string> library_dirs();

// Whether every heap's library can stand in for the program's heap; says why not.
bool heaps_fit_program(const std::string& program, const std::vector<Heap>& heaps);

// The heap every other one is judged against: the one asked for, else glibc when compared,
// else the first. Empty, after saying why, when the one asked for is not compared.
std::string choose_baseline(const CompareOptions& options, const std::vector<Heap>& heaps);

// A note on standard error for each heap variable of the user's that no run inherits.
void say_left_out_variables();

// Before the first run: a note when a lone heap has nothing to be compared with (and what would
// give more), or when the runs asked for, or a saved source's reports, are too few for a
// verdict.
void say_what_can_be_judged(const CompareOptions& options, const std::vector<Heap>& heaps,
                            const std::vector<std::string>& dirs);

// The context of a comparison on `program` (heapsweep), or on the commands of `options`, whose
// programs must already be the ones found on PATH: with commands no heapsweep is named.
MachineContext context_of(const std::string& program, const std::vector<Heap>& heaps,
                          const CompareOptions& options,
                          const std::vector<std::string>& command_line);

// The new folder the results go into, with its reports/ and the reports kept from elsewhere
// already in it. Says what failed; the folder's `status` is then the exit status.
OutFolder open_out_folder(const CompareOptions& options, const std::vector<SavedCopy>& reports);

#endif
