#include "compare/analysis/verdict_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Group {
  Verdict verdict;
  std::vector<SizeVerdict> sizes;  // consecutive, smallest first
  std::string cause = {};          // the same at each of them
};

// The geometric mean of the sizes' ratios, the average that reads the same inverted.
double mean_ratio_of(const std::vector<SizeVerdict>& sizes) {
  double log_sum = 0;
  for (const SizeVerdict& size : sizes) {
    // A measured size without its ratio is a caller's fault: value() throws.
    log_sum += std::log(size.ratio.value().ratio);
  }
  return std::exp(log_sum / static_cast<double>(sizes.size()));
}

// Whether `size` may join the called `group`: its cause reads the same, and the ratio the
// group would quote then lies inside every one of its sizes' intervals.
bool joins(const Group& group, const SizeVerdict& size, const std::string& cause) {
  if (cause != group.cause) {
    return false;
  }
  std::vector<SizeVerdict> sizes = group.sizes;
  sizes.push_back(size);
  const double quoted = mean_ratio_of(sizes);
  return std::all_of(sizes.begin(), sizes.end(), [&](const SizeVerdict& s) {
    return s.ratio->low <= quoted && quoted <= s.ratio->high;
  });
}

std::vector<Group> consecutive_groups(std::vector<SizeVerdict> by_size,
                                      const SizeCause& cause_at = {}) {
  std::sort(by_size.begin(), by_size.end(),
            [](const SizeVerdict& x, const SizeVerdict& y) { return x.block_size < y.block_size; });
  std::vector<Group> groups;
  for (const SizeVerdict& size : by_size) {
    const bool is_called = is_call(size.verdict) && size.ratio;
    const std::string cause = is_called && cause_at ? cause_at(size.block_size) : "";
    if (groups.empty() || groups.back().verdict != size.verdict ||
        (is_called && !joins(groups.back(), size, cause))) {
      groups.push_back({size.verdict, {}, cause});
    }
    groups.back().sizes.push_back(size);
  }
  return groups;
}

std::string place_of(const Group& group) {
  const std::string first = size_name(group.sizes.front().block_size);
  if (group.sizes.size() == 1) {
    return "at " + first;
  }
  return "from " + first + " to " + size_name(group.sizes.back().block_size);
}

// The group's ratio and interval, as "faster" or "slower" reads them: both above 1.
SpeedRatio group_ratio(const Group& group) {
  const bool slower = group.verdict == Verdict::SLOWER;
  double log_sum = 0;
  double low = HUGE_VAL;
  double high = 0;
  for (const SizeVerdict& size : group.sizes) {
    // A measured size without its ratio is a caller's fault: value() throws.
    const SpeedRatio& r = size.ratio.value();
    log_sum += std::log(slower ? 1 / r.ratio : r.ratio);
    low = std::min(low, slower ? 1 / r.high : r.low);
    high = std::max(high, slower ? 1 / r.low : r.high);
  }
  return {std::exp(log_sum / static_cast<double>(group.sizes.size())), low, high};
}

std::string speed_clause(const Group& group, const std::string& baseline) {
  const SpeedRatio quoted = group_ratio(group);
  const int decimals = ratio_decimals(quoted, true);
  const std::string interval = ratio_text(quoted.low, decimals, Rounding::DOWN) + "-" +
                               ratio_text(quoted.high, decimals, Rounding::UP);
  return ratio_text(quoted.ratio, decimals, Rounding::NEAREST) + "x " + words_of(group.verdict) +
         " than " + baseline + " " + place_of(group) + " (" +
         (group.sizes.size() == 1 ? "95% CI " : "each size's 95% CI within ") + interval + ")" +
         (group.cause.empty() ? "" : "; why: " + group.cause);
}

// The largest of a group's sizes is the nearest to being judged: the runs it needs.
std::string runs_needed_note(const Group& group) {
  const SizeVerdict& nearest = group.sizes.back();
  if (nearest.more_runs_needed == 0) {
    return "";
  }
  return " (" + unjudged_need(nearest) + ")";
}

// Every group of one unmeasured word in one clause, e.g. "too coarse below 4 MiB and at 1 GiB".
std::string unmeasured_clause(Verdict verdict, const std::vector<Group>& groups,
                              const std::string& words) {
  std::string places;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].verdict != verdict) {
      continue;
    }
    places += places.empty() ? "" : " and ";
    // Sizes too coarse from the smallest up read best by where the clock starts to suffice,
    // refused ones up to the largest by where the refusals start.
    const bool leading = i == 0 && groups.size() > 1;
    const bool trailing = i + 1 == groups.size() && groups[i].sizes.size() > 1;
    const bool refused = verdict == Verdict::REFUSED || verdict == Verdict::BASELINE_REFUSED;
    if (verdict == Verdict::TOO_COARSE && leading) {
      places += "below " + size_name(groups[1].sizes.front().block_size);
    } else if (refused && trailing) {
      places += "from " + size_name(groups[i].sizes.front().block_size);
    } else {
      places += place_of(groups[i]);
    }
    places += runs_needed_note(groups[i]);
  }
  return places.empty() ? "" : words + " " + places;
}

std::string unmeasured_clause(Verdict verdict, const std::vector<Group>& groups) {
  return unmeasured_clause(verdict, groups, words_of(verdict));
}

std::string joined(const std::vector<std::string>& clauses) {
  std::string line;
  for (const std::string& clause : clauses) {
    if (!clause.empty()) {
      line += (line.empty() ? "" : "; ") + clause;
    }
  }
  return line;
}

}  // namespace

std::string ratio_text(double value, int decimals, Rounding rounding) {
  const double scale = std::pow(10.0, decimals);
  const double slack = 1e-9;
  double rounded = std::round(value * scale) / scale;
  if (rounding == Rounding::DOWN) {
    rounded = std::floor(value * scale + slack) / scale;
  } else if (rounding == Rounding::UP) {
    rounded = std::ceil(value * scale - slack) / scale;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
  return text;
}

std::string unjudged_need(std::uint64_t block_size, std::size_t more_runs,
                          bool every_reading_zero) {
  return std::string(every_reading_zero ? "at least " : "about ") + std::to_string(more_runs) +
         " more run" + (more_runs == 1 ? "" : "s") + " each would judge " + size_name(block_size);
}

std::string unjudged_need(const SizeVerdict& size) {
  const bool every_reading_zero = (size.baseline_time && size.baseline_time->ticks == 0) ||
                                  (size.heap_time && size.heap_time->ticks == 0);
  return unjudged_need(size.block_size, size.more_runs_needed, every_reading_zero);
}

std::string size_name(std::uint64_t bytes) {
  const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes != 0 && bytes % 1024 == 0 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + units[unit];
}

std::string verdict_line(const std::string& heap, const std::string& baseline,
                         const std::vector<SizeVerdict>& by_size) {
  return verdict_line(heap, baseline, by_size, {});
}

std::string verdict_line(const std::string& heap, const std::string& baseline,
                         const std::vector<SizeVerdict>& by_size, const SizeCause& cause_at) {
  if (by_size.empty()) {
    return heap + ": no block sizes to compare with " + baseline;
  }
  const std::vector<Group> groups = consecutive_groups(by_size, cause_at);
  std::vector<std::string> clauses;
  const bool any_difference =
      std::any_of(groups.begin(), groups.end(), [](const Group& g) { return is_call(g.verdict); });
  const bool any_measured = std::any_of(groups.begin(), groups.end(),
                                        [](const Group& g) { return is_measured(g.verdict); });
  if (any_difference) {
    for (const Group& group : groups) {
      if (group.verdict == Verdict::NO_CLEAR_DIFFERENCE) {
        clauses.push_back("no clear difference " + place_of(group));
      } else if (is_measured(group.verdict)) {
        clauses.push_back(speed_clause(group, baseline));
      }
    }
  } else if (any_measured) {
    clauses.push_back("no clear difference from " + baseline + " at any size measured");
  } else {
    clauses.push_back("nothing measured against " + baseline);
  }
  // "refused" speaks of the heap the line is about; the baseline's refusals name it.
  const std::string unmeasured =
      joined({unmeasured_clause(Verdict::TOO_COARSE, groups),
              unmeasured_clause(Verdict::TOO_FEW_RUNS, groups),
              unmeasured_clause(Verdict::REFUSED, groups),
              unmeasured_clause(Verdict::BASELINE_REFUSED, groups, baseline + " refused")});
  std::string line = heap + ": " + joined(clauses);
  if (!unmeasured.empty()) {
    line += (any_measured ? "; " : ": ") + unmeasured;
  }
  return line;
}

int ratio_decimals(const SpeedRatio& worded, bool called) {
  int decimals = worded.ratio < 2 ? 2 : 1;
  const int most = 9;
  while (called && decimals < most &&
         !(std::stod(ratio_text(worded.low, decimals, Rounding::DOWN)) > 1)) {
    ++decimals;
  }
  return decimals;
}
