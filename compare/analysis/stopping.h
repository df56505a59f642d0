// When a comparison under --precision has run enough rounds: once every size it can judge has a
// 95% interval within +-P% of its estimate, or when its time is up. The rule looks at the width
// of the intervals only, never at the p-value or the word, so that deciding after every round
// does not make a difference appear more often than a fixed count of runs would.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_STOPPING_H
#define HEAPSWEEP_COMPARE_ANALYSIS_STOPPING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/statistics.h"

// Beyond this many runs in all no size is pursued: the intervals narrow only as the square root
// of the runs, and results.json, about 3 KB a run, must stay readable by --from (64 MiB).
inline constexpr int MOST_RUNS = 20000;

struct StoppingRule {
  double precision = 0.1;  // the half-width asked for, relative to the estimate: 0.1 for +-10%
  int fewest_rounds = 5;   // --runs; the rule itself never decides on fewer than two
  double max_seconds = 600;
  int most_rounds = MOST_RUNS / 2;  // MOST_RUNS over the heaps that run
  // Heaps whose runs are all in already (reports saved elsewhere): more rounds add none to
  // them, so their share of an interval's width stays whatever the rounds here do.
  std::vector<std::string> fixed_heaps = {};
  // --up-to: larger sizes, which only saved reports hold, are neither pursued nor listed.
  std::optional<std::uint64_t> up_to = std::nullopt;
};

// The fewest rounds the rule decides on: one run gives no spread, so neither an interval nor
// a projection of the rounds needed.
int fewest_rounds_of(const StoppingRule& rule);

// Where the rounds stand.
struct Pace {
  int rounds = 0;                // measured rounds so far
  double elapsed_seconds = 0;    // since the first round started
  double seconds_per_round = 0;  // what the last round cost, at the sizes it measured
};

// A size's target is each heap's interval against the baseline, or, with a heap alone, that
// heap's own mean's; either from the un-rounded cycles where every run has them, else ticks.
enum class SizeState {
  SETTLED,  // every heap's interval at this size is within the precision
  OPEN,     // some heap's is not yet, and more rounds can narrow it in the time left
  // some heap's is not, and would need more rounds than are left: rounds that stop after this
  // size, whose cost the runs so far tell (their time outside the cycles, and the cycles')
  OUT_OF_REACH,
  REFUSED,  // refused by a heap in some run: nothing to narrow
};

struct SizeProgress {
  std::uint64_t block_size = 0;  // 0 for a workload's row
  SizeState state = SizeState::OPEN;
  // The widest half-interval, relative to its estimate, over the heaps; infinite where a heap
  // has no interval yet.
  double widest = 0;
  int runs = 0;  // the fewest runs of a heap at this size
  // Rounds in all that the widest interval is expected to need (it narrows as 1/sqrt(runs)).
  std::optional<double> rounds_needed;
  std::string workload = {};  // a command's wall time, judged as a size's time is; "" for a size
};

// SETTLED: every size that can be judged is within the precision; OUT_OF_REACH: those that are
// not would need more rounds than are left; TIME_UP: --max-time is up.
enum class Stop { NOT_YET, SETTLED, OUT_OF_REACH, TIME_UP };

struct StoppingDecision {
  Stop stop = Stop::NOT_YET;
  std::vector<SizeProgress> sizes;            // smallest first; only sizes some run completed
  std::optional<std::uint64_t> largest_open;  // the next rounds need measure no further
  // A comparison on commands: each workload's wall time, in the order of its first run, under
  // the same rule as the sizes (the interval of every heap against the baseline).
  std::vector<SizeProgress> workloads = {};
  int next_rounds = 0;  // rounds to run before deciding again
};

// Decides from the measured runs so far (each cut where its run was capped), the comparison's
// heaps in order and its baseline.
StoppingDecision decide(const std::vector<std::string>& heaps, const std::string& baseline,
                        const std::vector<RunRecord>& runs, const StoppingRule& rule,
                        const Pace& pace);

// The sizes in `state`: "256 KiB to 4 MiB (5 sizes)" for a run of doubling sizes, "1 MiB",
// "1 B, 4 KiB", "9 sizes from 1 B to 1 GiB", or "" for none.
std::string sizes_in(const StoppingDecision& decision, SizeState state);

// The workloads whose wall time is in `state`, "sort, jq", or "" for none.
std::string workloads_in(const StoppingDecision& decision, SizeState state);

#endif
