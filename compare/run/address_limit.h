// Runs that stop at a block size: heapsweep takes no arguments, so a run is capped from outside,
// by a limit on its address space set between fork and exec (prlimit(1) of util-linux does
// exactly that). Under the limit every block larger than the room left is refused at once, and
// the run ends with a refusal right after the last size it was meant to measure.
#ifndef HEAPSWEEP_COMPARE_RUN_ADDRESS_LIMIT_H
#define HEAPSWEEP_COMPARE_RUN_ADDRESS_LIMIT_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare/read/report_parser.h"

// The programs that put a run under its limit, at their paths: prlimit sets the limit on
// itself and starts env, which puts the heap in place for the program alone.
struct LimitTools {
  std::string prlimit;
  std::string env;
};

// `argv` run under an address-space limit of `limit_bytes`, with `preload` (if any) preloaded
// into the program only: were it in the environment of prlimit and env, their loader would
// load it too, and refuse a heap of another class (a 32-bit heapsweep's) with a message that
// reads as the program's.
std::vector<std::string> limited_command(const LimitTools& tools,
                                         const std::vector<std::string>& argv,
                                         std::uint64_t limit_bytes, const std::string& preload);

// The report as a run capped at `up_to` measured it: the lines up to `up_to`, and a refusal
// only where it fell at or below `up_to`. What lies beyond is the limit's doing, not the heap's.
ParsedReport cut_at(const ParsedReport& report, std::uint64_t up_to);

// Whether the report completed the cycle of `block_size`.
bool reached(const ParsedReport& report, std::uint64_t block_size);

// What a trial under one limit showed.
enum class Trial {
  SHORT,     // stopped before the size: too little room
  CAPPED,    // reached the size and ended with a refusal after it
  RAN_FULL,  // reached the size and went on to the end: the limit cut nothing
};

Trial trial_of(const ParsedReport& report, std::uint64_t up_to);

// The smallest limit, doubling from twice `up_to` (and at least 4 MiB, below which not even the
// C library loads) to below 4 GiB, under which `try_limit` reaches `up_to` and is refused after
// it. Nothing when no limit below a full run works: the heap then runs uncapped.
std::optional<std::uint64_t> find_address_limit(
    std::uint64_t up_to, const std::function<Trial(std::uint64_t limit)>& try_limit);

#endif
