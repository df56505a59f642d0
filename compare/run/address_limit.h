// Runs that stop at a block size: heapsweep takes no arguments, so a run is capped from outside,
// by a limit on its address space set between fork and exec (the runner's address_space_limit).
// Under the limit every block larger than the room left is refused at once, and the run ends with a
// refusal right after the last size it was meant to measure.
#ifndef HEAPSWEEP_COMPARE_RUN_ADDRESS_LIMIT_H
#define HEAPSWEEP_COMPARE_RUN_ADDRESS_LIMIT_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare/read/report_parser.h"

// The report as a run capped at `up_to` measured it: the lines up to `up_to`, and a refusal
// only where it fell at or below `up_to`. What lies beyond is the limit's doing, not the heap's.
ParsedReport cut_at(const ParsedReport& report, std::uint64_t up_to);

// Whether the report completed the cycle of `block_size`.
bool reached(const ParsedReport& report, std::uint64_t block_size);

// What a trial under one limit showed: the largest block whose cycle completed (0: none), and
// whether the heap then refused a block (without one, the run went on to its end or died).
struct Trial {
  std::uint64_t reached = 0;
  bool refused = false;
};

Trial trial_of(const ParsedReport& report);

// Limits are tried to this grain: a page.
inline constexpr std::uint64_t LIMIT_GRAIN = 4096;

// The limit under which the runs of `up_to` reach it and the heap refuses the very next block,
// found by trying (`try_limit`; nothing from it ends the search, as an interrupt does):
// doubling from twice `up_to` (and at least 4 MiB, below which not even the C library loads)
// to the first limit that reaches `up_to`, then halving the gap to the page, from below to the
// least limit that reaches it and from above to the least that reaches the next size. The
// limit given lies three quarters of the way from the first to the second, so that a run whose
// mappings land a little differently still reaches `up_to` and nearly always stops right after
// it. Where no limit stops a
// heap right after `up_to` (one that takes its memory in large pieces: glibc's 64 KiB grows its
// heap by more than the 128 KiB block would need), the same for the block it does stop
// after. The limit is then tried three times more and raised while a trial stops short.
// Nothing when no limit below a full run works: the heap then
// runs uncapped.
std::optional<std::uint64_t> find_address_limit(
    std::uint64_t up_to, const std::function<std::optional<Trial>(std::uint64_t limit)>& try_limit);

#endif
