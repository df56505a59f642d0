#include "compare/run/address_limit.h"

#include <algorithm>

namespace {

constexpr std::uint64_t SMALLEST_LIMIT = std::uint64_t{4} << 20;
// A full run's largest block is 2 GiB; a limit of 4 GiB or more cannot stop it any earlier.
constexpr std::uint64_t LARGEST_LIMIT = std::uint64_t{4} << 30;

}  // namespace

ParsedReport cut_at(const ParsedReport& report, std::uint64_t up_to) {
  ParsedReport cut = report;
  cut.lines.erase(std::remove_if(cut.lines.begin(), cut.lines.end(),
                                 [&](const ReportLine& line) { return line.block_size > up_to; }),
                  cut.lines.end());
  if (cut.refused_block_size && *cut.refused_block_size > up_to) {
    cut.refused_block_size.reset();
    cut.refusal.reset();
  }
  return cut;
}

bool reached(const ParsedReport& report, std::uint64_t block_size) {
  return std::any_of(report.lines.begin(), report.lines.end(),
                     [&](const ReportLine& line) { return line.block_size == block_size; });
}

Trial trial_of(const ParsedReport& report) {
  Trial trial;
  for (const ReportLine& line : report.lines) {
    trial.reached = std::max(trial.reached, line.block_size);
  }
  trial.refused = report.refused_block_size.has_value();
  return trial;
}

namespace {

// The least limit in (`below`, `above`] whose trial `passes`, to the grain, `above` passing.
std::optional<std::uint64_t> least_passing(
    std::uint64_t below, std::uint64_t above,
    const std::function<std::optional<Trial>(std::uint64_t limit)>& try_limit,
    const std::function<bool(const Trial&)>& passes) {
  while (above - below > LIMIT_GRAIN) {
    const std::uint64_t middle = below + (above - below) / 2 / LIMIT_GRAIN * LIMIT_GRAIN;
    const std::optional<Trial> trial = try_limit(middle);
    if (!trial) {
      return std::nullopt;
    }
    (passes(*trial) ? above : below) = middle;
  }
  return above;
}

// Trials near the edges of a heap whose use varies can mislead the halving: the limit chosen is
// tried a few times more, and raised by `step` while one of them stops short.
std::optional<std::uint64_t> confirmed(
    std::uint64_t up_to, std::uint64_t limit, std::uint64_t step,
    const std::function<std::optional<Trial>(std::uint64_t limit)>& try_limit) {
  constexpr int CONFIRMING_TRIALS = 3;
  constexpr int MOST_RAISES = 8;
  for (int raise = 0; raise < MOST_RAISES; ++raise, limit += step) {
    bool all_reach = true;
    for (int trial_number = 0; all_reach && trial_number < CONFIRMING_TRIALS; ++trial_number) {
      const std::optional<Trial> trial = try_limit(limit);
      if (!trial) {
        return std::nullopt;
      }
      all_reach = trial->reached >= up_to;
    }
    if (all_reach) {
      return limit;
    }
  }
  return limit;
}

}  // namespace

std::optional<std::uint64_t> find_address_limit(
    std::uint64_t up_to,
    const std::function<std::optional<Trial>(std::uint64_t limit)>& try_limit) {
  const auto reaches = [&](const Trial& trial) { return trial.reached >= up_to; };
  std::uint64_t short_of = 0;
  std::optional<std::uint64_t> reaching;
  for (std::uint64_t limit = std::max(SMALLEST_LIMIT, 2 * up_to); limit < LARGEST_LIMIT;
       limit *= 2) {
    const std::optional<Trial> trial = try_limit(limit);
    if (!trial || (trial->reached >= LARGEST_BLOCK_SIZE && !trial->refused)) {
      return std::nullopt;  // interrupted, or the limit cut nothing
    }
    if (reaches(*trial)) {
      reaching = limit;
      break;
    }
    short_of = limit;
  }
  if (!reaching) {
    return std::nullopt;
  }
  // Below the first limit tried nothing is known; half of it is far below what loads.
  const std::optional<std::uint64_t> least =
      least_passing(short_of != 0 ? short_of : *reaching / 2, *reaching, try_limit, reaches);
  if (!least) {
    return std::nullopt;
  }
  const std::optional<Trial> at_least = try_limit(*least);
  if (!at_least) {
    return std::nullopt;
  }
  // Where the heap takes more than the next block in one piece, the least limit already goes
  // past up_to; the room is then that of the block it stops after.
  const std::uint64_t stops_after = at_least->reached;
  const auto goes_past = [&](const Trial& trial) { return trial.reached > stops_after; };
  // From the least limit that reaches up_to, steps of that block's size, doubling, to one that
  // reaches the next size.
  std::uint64_t within = *least;
  std::optional<std::uint64_t> past;
  for (std::uint64_t step = std::max(stops_after, LIMIT_GRAIN); *least + step < LARGEST_LIMIT;
       step *= 2) {
    const std::optional<Trial> trial = try_limit(*least + step);
    if (!trial) {
      return std::nullopt;
    }
    if (goes_past(*trial)) {
      past = *least + step;
      break;
    }
    within = *least + step;
  }
  if (!past) {
    return confirmed(up_to, *least + LIMIT_GRAIN, LIMIT_GRAIN, try_limit);
  }
  const std::optional<std::uint64_t> least_past =
      least_passing(within, *past, try_limit, goes_past);
  if (!least_past) {
    return std::nullopt;
  }
  // Three quarters of the way up: a heap whose use varies from run to run (tcmalloc's by some
  // 64 KiB) is near either edge at times, and a run that stops short fails while one that goes
  // a block further only costs that block.
  const std::uint64_t window = *least_past - *least;
  return confirmed(up_to, *least + window / 4 * 3 / LIMIT_GRAIN * LIMIT_GRAIN,
                   std::max(LIMIT_GRAIN, window / 4 / LIMIT_GRAIN * LIMIT_GRAIN), try_limit);
}
