/*
 * Maps each heap and error text to an index into a list kept in first-seen order; later sightings
 * add their number there, and the summary sorts and joins those numbers into ranges.
 */
#include "compare/output/repeated_errors.h"

#include <algorithm>

bool RepeatedErrors::first_time(const std::string& heap, int number, bool warmup,
                                const std::string& errors) {
  // The size before the push is the new record's index, so the map and the vector must grow
  // together.
  const auto [at, inserted] = seen_.try_emplace({heap, errors}, repeats_.size());
  if (inserted) {
    repeats_.push_back(
        {heap + (warmup ? " warm-up " : " run ") + std::to_string(number), heap, {}, {}});
    return true;
  }
  (warmup ? repeats_[at->second].warmups : repeats_[at->second].runs).push_back(number);
  return false;
}

std::vector<std::string> RepeatedErrors::said_the_same() const {
  std::vector<std::string> lines;
  for (const Repeats& r : repeats_) {
    const auto named = [&](const std::vector<int>& numbers, const char* one, const char* many) {
      return r.heap + (numbers.size() == 1 ? one : many) + run_numbers_text(numbers);
    };
    std::string who;
    if (!r.warmups.empty()) {
      who = named(r.warmups, " warm-up ", " warm-ups ");
    }
    if (!r.runs.empty()) {
      who += (who.empty() ? "" : " and ") + named(r.runs, " run ", " runs ");
    }
    // A message seen once has both lists empty, as its first run is kept only in `first`, and gets
    // no line.
    if (!who.empty()) {
      lines.push_back(who + " said the same as " + r.first);
    }
  }
  return lines;
}

std::string run_numbers_text(std::vector<int> numbers) {
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::string> stretches;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t end = i;
    // After sorting, `<=` also absorbs duplicates: 2, 2, 3 gives "2 to 3".
    while (end + 1 < numbers.size() && numbers[end + 1] <= numbers[end] + 1) {
      ++end;
    }
    stretches.push_back(numbers[i] == numbers[end]
                            ? std::to_string(numbers[i])
                            : std::to_string(numbers[i]) + " to " + std::to_string(numbers[end]));
    i = end + 1;
  }
  std::string text;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    // Three stretches are joined by ", " then " and "; two by " and " alone.
    text += (i == 0 ? "" : i + 1 == stretches.size() ? " and " : ", ") + stretches[i];
  }
  return text;
}
