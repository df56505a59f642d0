// The environment a run gets: the comparison's own, less what would put another heap in place
// or tune one behind the comparison's back, plus the run's heap and its settings.
#ifndef HEAPSWEEP_COMPARE_RUN_ENVIRONMENT_H
#define HEAPSWEEP_COMPARE_RUN_ENVIRONMENT_H

#include <string>
#include <vector>

// This process's environment, NAME=VALUE entries.
std::vector<std::string> inherited_environment();

// NAME (of NAME=VALUE) as the program that reads it tells variables apart: mimalloc finds its
// MIMALLOC_ variables whatever the case of their letters (mimalloc_verbose is MIMALLOC_VERBOSE
// to it), so those are given in capitals; every other name as it is spelt.
std::string variable_identity(const std::string& name);

// Whether NAME (of NAME=VALUE) chooses or tunes a heap: the loader's LD_ variables, glibc's
// GLIBC_TUNABLES and MALLOC_ variables (jemalloc's MALLOC_CONF among them), mimalloc's
// MIMALLOC_ ones in any letters and tcmalloc's TCMALLOC_ ones.
bool is_heap_variable(const std::string& name);

// `inherited` (NAME=VALUE entries) without the heap variables, then LD_PRELOAD=`preload` unless
// it is empty, then `settings` (NAME=VALUE, none of them a loader variable). Each name appears
// once (as variable_identity tells them apart): a setting replaces the inherited entry of its
// name, and of an inherited name given twice the first stays, the one getenv finds, so that what
// the run sees is what the context says. An entry without '=' sets no variable and is kept as it
// is.
std::vector<std::string> run_environment(const std::vector<std::string>& inherited,
                                         const std::string& preload,
                                         const std::vector<std::string>& settings);

// The names of the heap variables in `inherited`, LD_PRELOAD among them, which every run leaves
// out: a user who set them should hear that they do not apply.
std::vector<std::string> left_out_variables(const std::vector<std::string>& inherited);

// The note on standard error for one of those names: what to use instead.
std::string left_out_note(const std::string& name);

#endif
