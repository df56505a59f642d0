// The two things heapsweep-compare does: compare heaps, or rebuild an earlier comparison's
// results from its folder (--from). Each returns the exit status.
#ifndef HEAPSWEEP_COMPARE_COMMANDS_H
#define HEAPSWEEP_COMPARE_COMMANDS_H

#include <string>
#include <vector>

#include "compare/options.h"

// Runs the program under every heap and writes the results; `command_line` goes into the
// context as it was typed.
int compare_heaps(const CompareOptions& options, const std::vector<std::string>& command_line);

// --from DIR: the results of an earlier comparison made again from its folder, into a new one,
// with nothing run and DIR left as it was.
int rebuild_from_folder(const CompareOptions& options);

#endif
