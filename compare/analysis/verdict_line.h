// The line a reader can quote about one heap: its per-size verdicts, grouped.
#ifndef HEAPSWEEP_COMPARE_ANALYSIS_VERDICT_LINE_H
#define HEAPSWEEP_COMPARE_ANALYSIS_VERDICT_LINE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compare/analysis/verdict.h"

// For a size too coarse or with too few runs: "about 40 more runs each would judge 256 KiB", or
// "at least ..." where a heap's every reading was 0 ticks.
std::string unjudged_need(const SizeVerdict& size);
std::string unjudged_need(std::uint64_t block_size, std::size_t more_runs, bool every_reading_zero);

// How a ratio's figure is rounded: the ratio itself to the nearest, its interval's ends outwards.
enum class Rounding { NEAREST, DOWN, UP };

// `value` with `decimals` places, rounded as asked; a bound that is 2.3 up to its last bit is not
// rounded out to 2.4.
std::string ratio_text(double value, int decimals, Rounding rounding);

// The decimals of a ratio as its word reads it (`worded`: both ends above 1, "slower" inverted):
// two below 2x, one above; for a call, more where the interval's near end, rounded outwards,
// would read 1 beside "faster" or "slower" ("95% CI 1.00-1.21" for an interval that leaves out
// 1), up to the digits that part it from 1.
int ratio_decimals(const SpeedRatio& worded, bool called);

// "1 B", "512 KiB", "4 MiB", "1 GiB": the largest binary unit that divides the size.
std::string size_name(std::uint64_t bytes);

// Consecutive sizes with the same word make one clause, measured ones first in size order:
//   "tcmalloc: 2.1x faster than glibc from 4 MiB to 512 MiB (each size's 95% CI within
//   1.9-2.3); no clear difference from 1 GiB to 2 GiB; too coarse below 4 MiB (about 12 more
//   runs each would judge 2 MiB)".
// A group's ratio is the geometric mean of its sizes' ratios, the average that reads the same
// inverted, so "slower" quotes 1/ratio; its interval spans its sizes' intervals and says so, as
// it is not one pooled interval. Bounds are rounded outwards. Too coarse, too few runs and the
// refused sizes close the line, each named once, with the runs that the largest of each group's
// sizes needs: "refused from 1 GiB" where the heap refused up to the largest size, and
// "glibc refused at 2 GiB" where the baseline refused a size that the heap completed.
// `by_size` may come in any order.
std::string verdict_line(const std::string& heap, const std::string& baseline,
                         const std::vector<SizeVerdict>& by_size);

// Why the heap differs at one size, in words ("glibc maps and unmaps each block ..."), or "".
using SizeCause = std::function<std::string(std::uint64_t block_size)>;

// The same, and each called group's cause beside it: "...(each size's 95% CI within 1.9-2.3);
// why: CAUSE". Called sizes group only where their causes read the same, and wherever they
// group, the ratio quoted lies inside every one of their intervals, so that the figure and the
// cause hold at each size of the range.
std::string verdict_line(const std::string& heap, const std::string& baseline,
                         const std::vector<SizeVerdict>& by_size, const SizeCause& cause_at);

#endif
