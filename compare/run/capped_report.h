// Runs that stop at a block size (--up-to): heapsweep takes no arguments, so the probe preloaded
// into each run ends its sweep right after that size, as a refusal ends it
// (compare/probe/capped_sweep.h). The report then ends with the size column of the next size and
// the refusal line "malloc(): #125. Operation canceled"; what lies past the size is the probe's
// doing, not the heap's.
#ifndef HEAPSWEEP_COMPARE_RUN_CAPPED_REPORT_H
#define HEAPSWEEP_COMPARE_RUN_CAPPED_REPORT_H

#include <cstdint>
#include <string>

#include "compare/read/report_parser.h"

// The report as a run capped at `up_to` measured it: the lines up to `up_to`, and a refusal
// only where it fell at or below `up_to`, which is the heap's own.
ParsedReport cut_at(const ParsedReport& report, std::uint64_t up_to);

// Whether the report completed the cycle of `block_size`.
bool reached(const ParsedReport& report, std::uint64_t block_size);

// Why a capped run that ended by itself (`failure` empty) ended before `up_to`, or "": it
// reached `up_to`, or the heap refused a block on the way, as it may in any run. A run that
// failed otherwise (`failure` says how), or whose report is not one, is judged as any run is.
std::string ended_short_of(const ParsedReport& report, std::uint64_t up_to,
                           const std::string& failure);

#endif
